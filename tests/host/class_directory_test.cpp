// The class directory: classes filed under their super class and class id, and listed by category,
// then name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostcore/class_directory.h"

namespace {

using host::ClassDirectory;
using host::ClassEntry;

// A descriptor that answers the identity it is given and creates nothing.
class FakeDesc : public ClassDesc {
 public:
  FakeDesc(const char* n, const char* c, SClass_ID s, Class_ID id) : name(n), category(c), sclass(s), cid(id) {}
  int IsPublic() override { return TRUE; }
  void* Create(BOOL) override { return nullptr; }
  const char* ClassName() override { return name; }
  SClass_ID SuperClassID() override { return sclass; }
  Class_ID ClassID() override { return cid; }
  const char* Category() override { return category; }

 private:
  const char* name;
  const char* category;
  SClass_ID sclass;
  Class_ID cid;
};

TEST(ClassDirectoryFind, NeedsBothTheSuperClassAndEveryWordOfTheClassId) {
  FakeDesc warp("Warp", "Deformers", WSM_CLASS_ID, Class_ID(0x10, 0x20));
  ClassDirectory directory;
  ASSERT_TRUE(directory.Add(&warp, "warp.dlm"));
  const struct {
    SClass_ID sclass;
    Class_ID cid;
    bool found;
  } cases[] = {
      {WSM_CLASS_ID, Class_ID(0x10, 0x20), true},
      {OSM_CLASS_ID, Class_ID(0x10, 0x20), false},
      {WSM_CLASS_ID, Class_ID(0x10, 0x21), false},
      {WSM_CLASS_ID, Class_ID(0x11, 0x20), false},
      {WSM_CLASS_ID, Class_ID(0x20, 0x10), false},
  };
  for (const auto& c : cases) {
    const ClassEntry* entry = directory.Find(c.sclass, c.cid);
    EXPECT_EQ(entry != nullptr, c.found) << std::hex << c.sclass << " " << c.cid.PartA() << ":" << c.cid.PartB();
    if (entry != nullptr) {
      EXPECT_EQ(entry->desc, &warp);
      EXPECT_EQ(entry->file, "warp.dlm");
    }
  }
}

TEST(ClassDirectoryAdd, TheSameClassIdUnderAnotherSuperClassIsAnotherClass) {
  FakeDesc world("Warp", "Deformers", WSM_CLASS_ID, Class_ID(0x10, 0x20));
  FakeDesc object("Warp", "Deformers", OSM_CLASS_ID, Class_ID(0x10, 0x20));
  ClassDirectory directory;
  EXPECT_TRUE(directory.Add(&world, "a.dlm"));
  EXPECT_TRUE(directory.Add(&object, "b.dlm"));
  EXPECT_EQ(directory.Count(), 2);
  EXPECT_EQ(directory.Find(WSM_CLASS_ID, Class_ID(0x10, 0x20))->desc, &world);
  EXPECT_EQ(directory.Find(OSM_CLASS_ID, Class_ID(0x10, 0x20))->desc, &object);
}

TEST(ClassDirectoryAdd, AClassAlreadyFiledKeepsItsFirstEntry) {
  FakeDesc first("Warp", "Deformers", WSM_CLASS_ID, Class_ID(0x10, 0x20));
  FakeDesc second("Other", "Others", WSM_CLASS_ID, Class_ID(0x10, 0x20));
  ClassDirectory directory;
  ASSERT_TRUE(directory.Add(&first, "first.dlm"));
  EXPECT_FALSE(directory.Add(&second, "second.dlm"));
  EXPECT_FALSE(directory.Add(&first, "first.dlm")) << "the very same descriptor is no new class either";
  EXPECT_EQ(directory.Count(), 1);
  const ClassEntry* entry = directory.Find(WSM_CLASS_ID, Class_ID(0x10, 0x20));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->desc, &first);
  EXPECT_EQ(entry->file, "first.dlm");
  ASSERT_EQ(directory.List().size(), 1u);
}

TEST(ClassDirectoryAdd, NoDescriptorIsNoClass) {
  ClassDirectory directory;
  EXPECT_FALSE(directory.Add(nullptr, "none.dlm"));
  EXPECT_EQ(directory.Count(), 0);
  EXPECT_TRUE(directory.List().empty());
}

std::vector<std::string> Names(const std::vector<ClassEntry>& list) {
  std::vector<std::string> names;
  for (const ClassEntry& e : list) names.push_back(e.file + ":" + e.desc->ClassName());
  return names;
}

TEST(ClassDirectoryList, ByCategoryThenNameWhateverTheFilingOrder) {
  FakeDesc bend("Bend", "Modifiers", OSM_CLASS_ID, Class_ID(1, 0));
  FakeDesc warp("Warp", "Deformers", WSM_CLASS_ID, Class_ID(2, 0));
  FakeDesc box("Box", "Standard Primitives", GEOMOBJECT_CLASS_ID, Class_ID(3, 0));
  FakeDesc anchor("Anchor", "Deformers", WSM_CLASS_ID, Class_ID(4, 0));
  FakeDesc twist("Twist", "Modifiers", OSM_CLASS_ID, Class_ID(5, 0));
  ClassDirectory directory;
  for (FakeDesc* d : {&bend, &warp, &box, &anchor, &twist}) ASSERT_TRUE(directory.Add(d, "m.dlm"));
  EXPECT_EQ(Names(directory.List()), (std::vector<std::string>{"m.dlm:Anchor", "m.dlm:Warp", "m.dlm:Bend",
                                                                "m.dlm:Twist", "m.dlm:Box"}));
}

TEST(ClassDirectoryList, ClassesOfTheSameCategoryAndNameStayInFilingOrder) {
  // Two modules may well name their classes alike; only the ids tell them apart.
  FakeDesc a("Warp", "Deformers", WSM_CLASS_ID, Class_ID(9, 0));
  FakeDesc b("Warp", "Deformers", WSM_CLASS_ID, Class_ID(1, 0));
  FakeDesc c("Warp", "Deformers", WSM_CLASS_ID, Class_ID(5, 0));
  FakeDesc before("Anchor", "Deformers", WSM_CLASS_ID, Class_ID(7, 0));
  ClassDirectory directory;
  ASSERT_TRUE(directory.Add(&a, "a.dlm"));
  ASSERT_TRUE(directory.Add(&b, "b.dlm"));
  ASSERT_TRUE(directory.Add(&before, "d.dlm"));
  ASSERT_TRUE(directory.Add(&c, "c.dlm"));
  EXPECT_EQ(Names(directory.List()),
            (std::vector<std::string>{"d.dlm:Anchor", "a.dlm:Warp", "b.dlm:Warp", "c.dlm:Warp"}));
}

TEST(ClassDirectoryList, AClassWithoutCategoryOrNameIsListedFirst) {
  FakeDesc named("Warp", "Deformers", WSM_CLASS_ID, Class_ID(1, 0));
  FakeDesc nameless(nullptr, nullptr, WSM_CLASS_ID, Class_ID(2, 0));
  ClassDirectory directory;
  ASSERT_TRUE(directory.Add(&named, "a.dlm"));
  ASSERT_TRUE(directory.Add(&nameless, ""));
  const std::vector<ClassEntry> list = directory.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].desc, &nameless);
  EXPECT_EQ(list[0].file, "") << "the host's own classes come from no module";
  EXPECT_EQ(list[1].desc, &named);
}

}  // namespace
