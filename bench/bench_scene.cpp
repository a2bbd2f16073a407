#include "bench/bench_scene.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "sdk/quat.h"

namespace bench {

BenchScene& BenchScene::For(int n, int bones) {
  static std::map<std::pair<int, int>, std::unique_ptr<BenchScene>> scenes;
  std::unique_ptr<BenchScene>& scene = scenes[std::make_pair(n, bones)];
  if (scene == nullptr) scene.reset(new BenchScene(n, bones));
  return *scene;
}

BenchScene::BenchScene(int points, int boneCount) : n(points), bones(boneCount), mod(new OssivaneMod()) {
  std::mt19937 random(static_cast<unsigned>(points) * 131u + static_cast<unsigned>(boneCount));
  std::uniform_real_distribution<float> inCube(-10.0f, 10.0f);
  std::uniform_real_distribution<float> size(1.0f, 3.0f);
  std::uniform_real_distribution<float> angle(-1.0f, 1.0f);

  host::Mesh m;
  m.verts.reserve(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    const float x = inCube(random), y = inCube(random), z = inCube(random);
    m.verts.emplace_back(x, y, z);
  }
  rest = m.verts;
  obj = new host::TriObject(std::move(m));

  for (int b = 0; b < bones; ++b) {
    Object* shape = nullptr;
    switch (b % 3) {
      case 0: shape = host::CreateSphere(size(random)); break;
      case 1: {
        const float radius = size(random);
        shape = host::CreateCylinder(radius, 2.0f * size(random));
        break;
      }
      default: {
        const float length = size(random), width = size(random);
        shape = host::CreateBox(length, width, size(random));
        break;
      }
    }
    host::Node* node = scene.CreateNode(("bone" + std::to_string(b)).c_str(), shape);
    host::TransformController* c = node->GetTMController();
    const float x = inCube(random), y = inCube(random), z = inCube(random);
    c->SetPositionKey(0, Point3(x, y, z) * 0.8f);
    c->SetPositionKey(10 * TICKS_PER_FRAME, Point3(x + angle(random), y + angle(random), z + 2.0f));
    c->SetRotationKey(0, Quat());
    c->SetRotationKey(10 * TICKS_PER_FRAME, QFromAngAxis(angle(random), Normalize(Point3(angle(random), 1.0f, 0.5f))));
    mod->MakeRefByID(FOREVER, mod->bones.Count(), node);
  }
  mod->flags |= RECOMPUTE_INFLUENCES;
  Evaluate(0);
}

BenchScene::~BenchScene() {
  mod->DeleteThis();
  obj->DeleteThis();
}

void BenchScene::Reset() { std::copy(rest.begin(), rest.end(), obj->mesh.verts.begin()); }

std::vector<Matrix3> BenchScene::Motions() {
  std::vector<Matrix3> out;
  for (int b = 0; b < mod->bones.Count(); ++b) {
    INode* bone = mod->bones[b];
    out.push_back(Inverse(bone->GetNodeTM(0, nullptr)) * bone->GetNodeTM(kEvaluationTime, nullptr));
  }
  return out;
}

void BenchScene::Evaluate(TimeValue t) {
  ObjectState os(obj);
  ModContext mc;
  mod->ModifyObject(t, mc, &os, nullptr);
}

}  // namespace bench
