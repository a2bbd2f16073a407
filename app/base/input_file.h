// The files the program reads by name: a description, a scene file, the mesh files a description
// names. What is wrong with one is said in the user's terms: what the path is instead of a file, or
// the system's reason it cannot be read, never a bare "no such file" for a file that is there.
#pragma once

#include <string>

namespace app {

struct InputCheck {
  enum class Kind {
    Readable,    // a regular file this process can open for reading
    Missing,     // nothing at the path (or a part of it that should be a folder is not one)
    NotAFile,    // something that is not a regular file
    Unreadable,  // there, but not to be opened or read
  };
  Kind kind = Kind::Readable;
  // NotAFile: what the path is instead, as "is a directory", "is a FIFO", "is a character device",
  // "is a block device", "is a socket"; Missing and Unreadable: the system's reason, in lower case
  // ("no such file or directory", "permission denied").
  std::string what;
  bool Ok() const { return kind == Kind::Readable; }
};

// What path is, as far as reading it goes. A FIFO is recognised without waiting for a writer.
InputCheck CheckInput(const std::string& path);

// Reads all of the regular file at path; otherwise says why not, as CheckInput does.
InputCheck ReadInput(const std::string& path, std::string& text);

}  // namespace app
