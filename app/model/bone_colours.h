// The colours a bone is shown in, the same in every output that shows bones: the pictures and the
// viewer page.
#pragma once

namespace app {

struct Rgb {
  double r, g, b;
};

// Distinct colours for bones; beyond the list they repeat in a lighter tone.
Rgb BoneColour(int bone);

}  // namespace app
