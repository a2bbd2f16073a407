// Tab: growth, removal, counts and storage, copies, and the answer to a bad index.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostcore/logs.h"
#include "sdk/tab.h"

namespace {

class TabTest : public testing::Test {
 protected:
  void SetUp() override { host::ClearAssertionLog(); }

  static Tab<int> Of(std::vector<int> values) {
    Tab<int> t;
    t.Append(static_cast<int>(values.size()), values.data());
    return t;
  }
  static std::vector<int> Values(const Tab<int>& t) {
    std::vector<int> v;
    for (int i = 0; i < t.Count(); ++i) v.push_back(t[i]);
    return v;
  }
  // The assertions reported since SetUp, all of them from the Tab header.
  static size_t TabAssertions() {
    size_t n = 0;
    for (const host::LoggedAssertion& a : host::AssertionLog()) {
      const std::string& f = a.file;
      if (f.size() >= 5 && f.compare(f.size() - 5, 5, "tab.h") == 0 && a.line > 0) ++n;
    }
    return n;
  }
};

TEST_F(TabTest, StartsEmptyWithoutStorage) {
  Tab<int> t;
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.Capacity(), 0);
  EXPECT_EQ(t.Addr(0), nullptr);
}

// Growing asks for the entries needed plus the growth step; within the capacity nothing grows.
TEST_F(TabTest, AppendGrowsByTheStep) {
  Tab<int> t;
  struct Step {
    int num;
    int allocExtra;
    int index, count, capacity;
  };
  const Step steps[] = {
      {1, Tab<int>::GROWTH_STEP, 0, 1, 11},
      {10, Tab<int>::GROWTH_STEP, 1, 11, 11},
      {1, Tab<int>::GROWTH_STEP, 11, 12, 22},
      {20, 0, 12, 32, 32},
      {0, 5, 32, 32, 32},
      {1, 3, 32, 33, 36},
  };
  const int values[20] = {};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "append " << s.num << " with extra " << s.allocExtra);
    EXPECT_EQ(t.Append(s.num, values, s.allocExtra), s.index);
    EXPECT_EQ(t.Count(), s.count);
    EXPECT_EQ(t.Capacity(), s.capacity);
  }
  EXPECT_EQ(TabAssertions(), 0u);
}

TEST_F(TabTest, AppendKeepsTheValuesInOrder) {
  Tab<int> t = Of({1, 2});
  const int more[] = {3, 4, 5};
  EXPECT_EQ(t.Append(3, more), 2);
  EXPECT_EQ(Values(t), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(t.Append(-1, more), -1);
  EXPECT_EQ(t.Append(1, more, -1), -1);
  EXPECT_EQ(t.Count(), 5);
}

TEST_F(TabTest, DeleteMovesLaterEntriesDown) {
  struct Case {
    int start, num;
    std::vector<int> left;
  };
  const Case cases[] = {
      {0, 1, {2, 3, 4, 5}}, {4, 1, {1, 2, 3, 4}}, {1, 3, {1, 5}},
      {0, 5, {}},           {2, 0, {1, 2, 3, 4, 5}}, {5, 0, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delete " << c.num << " from " << c.start);
    Tab<int> t = Of({1, 2, 3, 4, 5});
    const int capacity = t.Capacity();
    EXPECT_EQ(t.Delete(c.start, c.num), static_cast<int>(c.left.size()));
    EXPECT_EQ(Values(t), c.left);
    EXPECT_EQ(t.Capacity(), capacity);
  }
  EXPECT_EQ(TabAssertions(), 0u);
}

TEST_F(TabTest, DeleteOutsideTheEntriesIsReportedAndChangesNothing) {
  struct Case {
    int start, num;
  };
  const Case cases[] = {{-1, 1}, {0, -1}, {6, 0}, {4, 2}, {0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delete " << c.num << " from " << c.start);
    host::ClearAssertionLog();
    Tab<int> t = Of({1, 2, 3, 4, 5});
    EXPECT_EQ(t.Delete(c.start, c.num), 5);
    EXPECT_EQ(Values(t), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(TabAssertions(), 1u);
  }
}

TEST_F(TabTest, SetCountGrowsWithZerosAndShrinksTheCount) {
  Tab<int> t = Of({7, 8});
  EXPECT_TRUE(t.SetCount(5));
  EXPECT_EQ(Values(t), (std::vector<int>{7, 8, 0, 0, 0}));
  EXPECT_GE(t.Capacity(), 5);
  EXPECT_TRUE(t.SetCount(1));
  EXPECT_EQ(Values(t), std::vector<int>{7});
  EXPECT_FALSE(t.SetCount(-1));
  EXPECT_EQ(t.Count(), 1);
  // Entries that come back into the count are zero again.
  EXPECT_TRUE(t.SetCount(3));
  EXPECT_EQ(Values(t), (std::vector<int>{7, 0, 0}));
}

TEST_F(TabTest, ZeroCountKeepsTheStorage) {
  Tab<int> t = Of({1, 2, 3});
  const int capacity = t.Capacity();
  t.ZeroCount();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.Capacity(), capacity);
  const int v = 9;
  EXPECT_EQ(t.Append(1, &v), 0);
  EXPECT_EQ(t.Capacity(), capacity);
}

TEST_F(TabTest, ShrinkCutsTheStorageToTheCount) {
  Tab<int> t = Of({1, 2, 3});
  ASSERT_GT(t.Capacity(), 3);
  t.Shrink();
  EXPECT_EQ(t.Capacity(), 3);
  EXPECT_EQ(Values(t), (std::vector<int>{1, 2, 3}));
  t.ZeroCount();
  t.Shrink();
  EXPECT_EQ(t.Capacity(), 0);
  EXPECT_EQ(t.Addr(0), nullptr);
}

TEST_F(TabTest, ReleaseFreesTheStorage) {
  Tab<int> t = Of({1, 2, 3});
  t.Release();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.Capacity(), 0);
}

// A bad index is reported and answered with a null entry that belongs to no array.
TEST_F(TabTest, BadIndexIsReportedAndAnsweredWithANullEntry) {
  int a = 1, b = 2;
  Tab<int*> t;
  int* both[] = {&a, &b};
  t.Append(2, both);
  for (int i : {-1, 2, 100}) {
    SCOPED_TRACE(i);
    host::ClearAssertionLog();
    int*& entry = t[i];
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(TabAssertions(), 1u);
    entry = &a;  // writes to the stand-in, not to the array
    EXPECT_EQ(t[0], &a);
    EXPECT_EQ(t[1], &b);
    const Tab<int*>& ct = t;
    EXPECT_EQ(ct[i], nullptr);
  }
  EXPECT_EQ(t.Addr(2), nullptr);
  EXPECT_EQ(t.Addr(-1), nullptr);
  EXPECT_EQ(t.Addr(1), &t[1]);
}

TEST_F(TabTest, CopiesAreIndependent) {
  Tab<int> t = Of({1, 2, 3});
  Tab<int> copy(t);
  Tab<int> assigned;
  assigned = t;
  Tab<int> from = Of({9, 9, 9, 9, 9});
  EXPECT_TRUE(from.CopyFrom(t));
  t[0] = 100;
  for (const Tab<int>* c : {&copy, &assigned, &from}) EXPECT_EQ(Values(*c), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(from.CopyFrom(from));
  EXPECT_EQ(Values(from), (std::vector<int>{1, 2, 3}));
  Tab<int> empty;
  EXPECT_TRUE(from.CopyFrom(empty));
  EXPECT_EQ(from.Count(), 0);
}

}  // namespace
