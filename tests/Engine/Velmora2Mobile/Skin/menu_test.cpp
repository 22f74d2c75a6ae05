// The menu model: items made by id, menu XML read into a tree (with its failures), and
// deep clones that share separators.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraMobileMenu.h"
#include "tests/Engine/Velmora2Mobile/Skin/SkinTestKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

// "name[flags]" per item, submenus as "name{...}", separators "-"; flags: d disabled,
// c checked, r radio, k=<shortkey>.
std::string Dump(IVelmoraMobileMenuItem* item) {
  // A null item prints as "null" before GetItemType is called on it, so a comparison can report it
  // as text.
  if (!item) return "null";
  switch (item->GetItemType()) {
    case GID_IVelmoraMobileMenuSeparator:
      return "-";
    case GID_IVelmoraMobileMenuItemBody: {
      auto* body = VelmoraFromObject<IVelmoraMobileMenuItemBody>(
          VelmoraToObject(item)->QueryInterfaceID(GID_IVelmoraMobileMenuItemBody));
      std::string out = u8(Text(body->GetName())) + "[";
      if (!body->IsEnabled()) out += "d";
      if (body->IsChecked()) out += "c";
      if (body->IsRadio()) out += "r";
      if (body->GetShortKey()) out += "k=" + u8(Text(body->GetShortKey()));
      return out + "]";
    }
    // Anything that is neither a separator nor a body is taken to be a submenu. The query result
    // is used unchecked, so a new item type needs its own case above this one.
    default: {
      auto* sub = VelmoraFromObject<IVelmoraMobileMenuItemSubmenu>(
          VelmoraToObject(item)->QueryInterfaceID(GID_IVelmoraMobileMenuItemSubmenu));
      // A submenu without a name prints "?" and a disabled one gets "!" before the brace, so a
      // disabled File without children gives "File!{}".
      std::string out = (sub->GetName() ? u8(Text(sub->GetName())) : "?") + (sub->IsEnabled() ? "" : "!") + "{";
      VSmartArray children = sub->GetChilds();
      for (int i = 0; i < children->Count(); ++i) {
        if (i) out += ",";
        // The array holds plain objects, so each child is asked for the item interface before Dump
        // calls itself on it.
        VVelmoraObject o = children->GetIndexed(i);
        out += Dump(VelmoraFromObject<IVelmoraMobileMenuItem>(o->QueryInterfaceID(GID_IVelmoraMobileMenuItem)));
      }
      return out + "}";
    }
  }
}

class MenuTest : public ServicesTest {};

struct MenuCase {
  const char* xml;
  int result;  // sign only
  // Failing cases have a tree too: it fixes what a failed load leaves in the menu.
  const char* tree;
};

TEST_F(MenuTest, LoadFromTag) {
  // Only the exact text 'true' sets a flag. 'TRUE', 'yes' and '1' leave the default, which is why
  // B, with disabled='yes' and checked='1', comes out as plain "B[]". The last row has a wrong
  // root element, and its name M is not taken over either.
  const MenuCase cases[] = {
      {"<submenu/>", 0, "?{}"},
      {"<submenu name='File' disabled='true'/>", 0, "File!{}"},
      {"<submenu name='File' disabled='TRUE'/>", 0, "File{}"},
      {"<submenu name='M'><item name='Open' shortkey='Ctrl+O'/><separator/>"
       "<item name='A' disabled='true' checked='true' radio='true'/><item name='B' disabled='yes' checked='1'/>"
       "<submenu name='Sub'><item name='Deep'/></submenu></submenu>",
       0, "M{Open[k=Ctrl+O],-,A[dcr],B[],Sub{Deep[]}}"},
      // An unknown child fails and keeps what was read before it.
      {"<submenu name='M'><item name='A'/><entry name='x'/><item name='B'/></submenu>", -1, "M{A[]}"},
      // A nested failure stops the outer walk; the failed submenu is not added.
      {"<submenu name='M'><submenu name='S'><bad/></submenu><item name='B'/></submenu>", -1, "M{}"},
      {"<menu name='M'><item name='A'/></menu>", -1, "?{}"},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.xml);
    VVelmoraMobileMenuItemSubmenu menu(VelmoraCreate);
    ASSERT_TRUE(menu);
    // Without the removal each tree would begin with "-". The <menu> row expects "?{}", so the old
    // children go even when the root element is refused.
    menu->AddChild(VVelmoraMobileMenuSeparator(VelmoraCreate));  // removed by the load
    const int r = menu->LoadFromTag(ParseSkinXML(c.xml));
    EXPECT_EQ(r < 0, c.result < 0) << r;
    EXPECT_EQ(Dump(menu), c.tree);
  }
  // A null tag is refused with exactly -1, where the table above compares signs only.
  VVelmoraMobileMenuItemSubmenu menu(VelmoraCreate);
  EXPECT_EQ(menu->LoadFromTag(nullptr), -1);
}

TEST_F(MenuTest, ItemsAndDeepClonesThatShareSeparators) {
  VVelmoraMobileMenuItemSubmenu menu(VelmoraCreate);
  // This must stop the test on failure, because the code below reaches for the children by index:
  // A at 0, the separator at 1, S at 2.
  ASSERT_EQ(menu->LoadFromTag(ParseSkinXML("<submenu name='M'><item name='A'/><separator/>"
                                           "<submenu name='S'><item name='B'/></submenu></submenu>")),
            0);
  VVelmoraMobileMenuItemBody a = VVelmoraMobileMenuItemBody::Query(menu->GetChilds()->GetIndexed(0));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetID(), 0u);
  // The parameter is kept in a variable so that the clone's parameter can be compared with it by
  // address.
  VVelmoraObject parameter = UStr(u"param").Object();
  EXPECT_EQ(a->SetID(42), 0);
  EXPECT_EQ(a->SetParameter(parameter), 0);

  // The clone is taken after the id and the parameter are set, so both must show up in the copy.
  // Clone returns the general item type, hence the query for a submenu.
  VVelmoraMobileMenuItem copy = menu->Clone();
  VVelmoraMobileMenuItemSubmenu tree = VVelmoraMobileMenuItemSubmenu::Query(copy.Object());
  ASSERT_TRUE(tree);
  EXPECT_EQ(Dump(tree), "M{A[],-,S{B[]}}");
  // Each tree has its own child array, so inserting into or deleting from one does not change the
  // other.
  EXPECT_NE(tree->GetChilds().get(), menu->GetChilds().get());
  EXPECT_EQ(tree->GetChilds()->GetIndexed(1).get(), menu->GetChilds()->GetIndexed(1).get());  // the separator
  EXPECT_NE(tree->GetChilds()->GetIndexed(2).get(), menu->GetChilds()->GetIndexed(2).get());  // a new submenu
  VVelmoraMobileMenuItemBody a2 = VVelmoraMobileMenuItemBody::Query(tree->GetChilds()->GetIndexed(0));
  EXPECT_NE(a2.get(), a.get());
  EXPECT_EQ(a2->GetID(), 42u);
  // The id is copied, but the parameter is the same object in both items.
  EXPECT_EQ(a2->GetParameter().get(), parameter.get());
  a->SetEnabled(0);
  EXPECT_EQ(a2->IsEnabled(), 1);

  // The separator is shared and never enabled.
  VVelmoraMobileMenuSeparator s1(VelmoraCreate), s2(VelmoraCreate);
  EXPECT_EQ(s1.get(), s2.get());
  // The refused call answers 1, not 0 and not a negative value.
  EXPECT_EQ(s1->SetEnabled(1), 1);
  EXPECT_EQ(s1->IsEnabled(), 0);
  EXPECT_EQ(s1->Clone().get(), static_cast<IVelmoraMobileMenuItem*>(s1.get()));

  // Child operations of a submenu.
  VVelmoraMobileMenuItemBody x(VelmoraCreate);
  x->SetName(UStr(u"X"));
  // The new child goes directly behind the second argument: X lands between A and the separator.
  EXPECT_EQ(tree->InsertChild(x, a2), 0);
  EXPECT_EQ(Dump(tree), "M{A[],X[],-,S{B[]}}");
  EXPECT_EQ(tree->DeleteChild(a2), 0);
  EXPECT_EQ(Dump(tree), "M{X[],-,S{B[]}}");
  // a2 is still a live object here, held by the variable, but it has left the tree and can no
  // longer mark a place.
  EXPECT_LT(tree->InsertChild(x, a2), 0);
}

}  // namespace
}  // namespace velmora::test
