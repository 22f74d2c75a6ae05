// The focus chain: list moves with wrap and the fade-in rule, geometric jumps with the
// Part's scores and its tie rule, the waiting member across kill and set, insertion at
// the front, removal, sharing and the manager's lifetime.
#include <gtest/gtest.h>

#include "tests/Engine/Velmora2Mobile/Skin/FocusTestKit.h"
#include "tests/support/ServicesFixture.h"

namespace {

using velmora::test::FocusLog;
using velmora::test::TestFocusable;
using velmora::test::TestManager;

class FocusChain : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    manager = VelmoraNew<TestManager>();
  }
  void TearDown() override {
    members.clear();
    manager = nullptr;
    ServicesTest::TearDown();
  }
  TestFocusable* Add(const char16_t* name, SRect at = {}) {
    members.emplace_back(VelmoraNew<TestFocusable>(name, &log));
    members.back()->Place(at);
    manager->FocusAdd(members.back().get(), false);
    return members.back().get();
  }
  IVelmoraMobileFocus* Focused() { return manager->GetFocused().get(); }
  IVelmoraMobileFocus* M(int i) { return members[size_t(i)].get(); }

  Var<TestManager> manager;
  std::vector<Var<TestFocusable>> members;
  FocusLog log;
};

TEST_F(FocusChain, JumpsAmongThreeInARow) {
  Add(u"A", {0, 90, 40, 110});
  Add(u"B", {100, 90, 140, 110});
  Add(u"C", {200, 90, 240, 110});
  struct Row {
    int dx, dy, result;
    int expect;  // index focused afterwards
  } rows[] = {{+1, 0, 0, 2}, {-1, 0, 0, 0}, {0, +1, 1, 1}, {0, -1, 1, 1}, {0, 0, 1, 1}};
  for (const Row& r : rows) {
    manager->SetMember(M(1), false);
    EXPECT_EQ(manager->FocusJump(r.dx, r.dy), r.result) << r.dx << "," << r.dy;
    EXPECT_EQ(manager->FocusedIndex(), r.expect) << r.dx << "," << r.dy;
  }
}

TEST_F(FocusChain, EqualScoresGoToTheEarlierMember) {
  Add(u"F", {80, 90, 120, 110});
  Add(u"D", {180, 140, 220, 160});  // 80 + 5 * 40 / 2 = 180
  Add(u"S", {280, 90, 320, 110});   // 180 + 0 = 180
  manager->SetMember(M(0), false);
  EXPECT_EQ(manager->FocusJump(+1, 0), 0);
  EXPECT_EQ(manager->FocusedIndex(), 1);
  // In the other list order the straight member comes first and wins.
  Var<TestManager> other(VelmoraNew<TestManager>());
  other->FocusAdd(M(0), false);
  other->FocusAdd(M(2), false);
  other->FocusAdd(M(1), false);
  other->SetMember(M(0), false);
  EXPECT_EQ(other->FocusJump(+1, 0), 0);
  EXPECT_EQ(other->FocusedIndex(), 1);
  EXPECT_EQ(other->GetFocused().get(), M(2));
  other->FocusClean();
}

TEST_F(FocusChain, JumpNeedsAFocusedGlyphThatAcceptsAndMembersThatDo) {
  EXPECT_EQ(manager->FocusJump(1, 0), 1);  // no list
  Add(u"A", {0, 0, 10, 10});
  TestFocusable* b = Add(u"B", {100, 0, 110, 10});
  EXPECT_EQ(manager->FocusJump(1, 0), 1);  // nothing focused
  manager->SetMember(M(0), false);
  b->accepts = false;
  EXPECT_EQ(manager->FocusJump(1, 0), 1);
}

TEST_F(FocusChain, NextAndPreviousWrap) {
  for (const char16_t* n : {u"A", u"B", u"C", u"D"}) Add(n);
  manager->SetMember(M(3), false);
  EXPECT_EQ(manager->FocusNext(), 0);
  EXPECT_EQ(manager->FocusedIndex(), 0);
  EXPECT_EQ(manager->FocusPrev(), 0);
  EXPECT_EQ(manager->FocusedIndex(), 3);
  // A member that refuses the focus is skipped.
  members[1]->accepts = false;
  manager->SetMember(M(0), false);
  EXPECT_EQ(manager->FocusNext(), 0);
  EXPECT_EQ(manager->FocusedIndex(), 2);
  // When nobody accepts, the scan ends where it began.
  for (auto& m : members) m->accepts = false;
  EXPECT_EQ(manager->FocusNext(), 1);
  EXPECT_EQ(manager->FocusedIndex(), 2);
}

TEST_F(FocusChain, ASingleFocusedMemberDoesNotMove) {
  Add(u"A");
  manager->SetMember(M(0), false);
  EXPECT_EQ(manager->FocusNext(), 1);
  EXPECT_EQ(manager->FocusPrev(), 1);
  EXPECT_EQ(manager->FocusedIndex(), 0);
}

TEST_F(FocusChain, FadeInRule) {
  for (const char16_t* n : {u"A", u"B", u"C"}) Add(n);
  manager->AllowFadeIn(false);
  EXPECT_EQ(manager->FocusNext(), 1);
  EXPECT_EQ(manager->FocusedIndex(), -1);
  manager->AllowFadeIn(true);
  EXPECT_EQ(manager->FocusNext(), 0);
  EXPECT_EQ(manager->FocusedIndex(), 1);  // index 0 comes last
  manager->SetMember(nullptr, false);
  EXPECT_EQ(manager->FocusedIndex(), -1);
  EXPECT_EQ(manager->FocusPrev(), 0);
  EXPECT_EQ(manager->FocusedIndex(), 2);
}

TEST_F(FocusChain, KillThenSetRefocusesTheSameMember) {
  Add(u"A");
  Add(u"B");
  manager->SetMember(M(1), false);
  log.clear();
  manager->KillFocus();
  EXPECT_FALSE(manager->IsFocused());
  EXPECT_EQ(manager->FocusedIndex(), -1);
  EXPECT_EQ(manager->WaitingIndex(), 1);
  manager->SetFocus(true);
  EXPECT_TRUE(manager->IsFocused());
  EXPECT_EQ(manager->FocusedIndex(), 1);
  EXPECT_EQ(manager->WaitingIndex(), -1);
  EXPECT_EQ(log, (FocusLog{"B-", "B+0"}));  // nobody was focused: the flag is false
  // A move within the list passes the flag on.
  log.clear();
  manager->FocusPrev();
  EXPECT_EQ(log, (FocusLog{"B-", "A+"}));
}

TEST_F(FocusChain, RemovalAndFrontInsertionKeepTheFocusedMember) {
  for (const char16_t* n : {u"A", u"B", u"C"}) Add(n);
  manager->SetMember(M(2), false);
  EXPECT_EQ(manager->FocusRemove(M(0)), 0);
  EXPECT_EQ(manager->FocusedIndex(), 1);
  EXPECT_EQ(manager->GetFocused().get(), M(2));
  EXPECT_EQ(members[0]->FocusManager(), nullptr);
  EXPECT_EQ(manager->FocusRemove(M(0)), -1);
  EXPECT_EQ(manager->FocusRemove(nullptr), -1);
  // Inserted at the front: the focused index follows its member.
  manager->FocusAdd(M(0), true);
  EXPECT_EQ(manager->FocusedIndex(), 2);
  EXPECT_EQ(manager->GetFocused().get(), M(2));
  EXPECT_EQ(manager->IndexOfMember(M(0)), 0);
  // Removing the focused member leaves none focused.
  log.clear();
  EXPECT_EQ(manager->FocusRemove(M(2)), 0);
  EXPECT_EQ(manager->FocusedIndex(), -1);
  EXPECT_EQ(log, (FocusLog{"C-"}));
  EXPECT_EQ(manager->SetMember(M(2), false), -1);  // no longer a member
}

TEST_F(FocusChain, ShareInitAndLifetime) {
  for (const char16_t* n : {u"A", u"B"}) Add(n);
  Var<TestManager> other(VelmoraNew<TestManager>());
  Var<TestFocusable> z(VelmoraNew<TestFocusable>(u"Z", &log));
  other->FocusAdd(z.get(), false);
  EXPECT_EQ(manager->ShareFocuses(other.get()), 0);
  EXPECT_EQ(manager->MemberCount(), 0);
  ASSERT_EQ(other->MemberCount(), 3);
  EXPECT_EQ(other->MemberAt(0), M(0));
  EXPECT_EQ(other->MemberAt(1), M(1));
  EXPECT_EQ(other->MemberAt(2), z.get());
  EXPECT_EQ(members[0]->FocusManager(), static_cast<IVelmoraMobileFocusManager*>(other.get()));

  // Init replaces the list; the new members' manager is not set.
  VSmartArray list(VelmoraCreate);
  list->Add(VelmoraToObject(static_cast<IVelmoraMobileFocus*>(z.get())));
  EXPECT_EQ(manager->Init(list.get()), 0);
  EXPECT_EQ(manager->MemberCount(), 1);
  EXPECT_EQ(z->FocusManager(), static_cast<IVelmoraMobileFocusManager*>(other.get()));
  EXPECT_EQ(manager->Init(nullptr), 0);
  EXPECT_FALSE(manager->HasMemberList());
  EXPECT_EQ(manager->SetMember(nullptr, false), -1);

  // A manager that goes clears the pointers of the members it holds.
  other = nullptr;
  EXPECT_EQ(members[0]->FocusManager(), nullptr);
  EXPECT_EQ(z->FocusManager(), nullptr);
}

TEST_F(FocusChain, ManagersNest) {
  Var<TestManager> inner(VelmoraNew<TestManager>());
  Var<TestFocusable> x(VelmoraNew<TestFocusable>(u"X", &log));
  inner->FocusAdd(x.get(), false);
  inner->SetMember(x.get(), false);
  Add(u"A");
  manager->FocusAdd(inner.get(), false);
  manager->SetMember(M(0), false);
  log.clear();
  EXPECT_EQ(manager->FocusNext(), 0);  // into the inner manager
  EXPECT_EQ(manager->GetFocused().get(), static_cast<IVelmoraMobileFocus*>(inner.get()));
  EXPECT_EQ(manager->FocusNext(), 0);  // back out: the inner one remembers X
  EXPECT_EQ(inner->WaitingIndex(), 0);
  EXPECT_EQ(log, (FocusLog{"A-", "X-", "A+"}));
  manager->FocusClean();
  inner->FocusClean();
}

}  // namespace
