/*
 * Builds menu trees from XML tags and copies them. LoadFromTag walks the child tags, creates the
 * matching item for each and attaches it through AddChild, calling itself for nested submenus.
 * Clone goes down the same tree, asking each child for its own copy. A failure ends a load at
 * once, and what was attached before it stays in the list.
 */
#include "Engine/Velmora2Mobile/Skin/VelmoraMobileMenu.h"

namespace {

bool NameIs(IVelmoraXMLTag* element, std::u16string_view name) {
  VUString n = element ? element->GetName() : VUString();
  return n && UView(n) == name;
}

// Only the exact text "true" counts; a missing attribute or "True" is false.
bool IsTrue(IVelmoraXMLTag* element, const char16_t* attribute) {
  VUString v = element->GetParameter(attribute);
  return v && UView(v) == u"true";
}

// The child array stores plain objects, so items are converted here; null passes through as null.
IVelmoraObject* Root(IVelmoraMobileMenuItem* item) { return item ? VelmoraToObject(item) : nullptr; }

}  // namespace

CVelmoraMobileMenuItemSubmenu::CVelmoraMobileMenuItemSubmenu() : m_children(VelmoraCreate) {}

VVelmoraMobileMenuItem CVelmoraMobileMenuItemSubmenu::Clone() {
  CVelmoraMobileMenuItemSubmenu* copy = VelmoraNew<CVelmoraMobileMenuItemSubmenu>();
  VVelmoraMobileMenuItem result(copy);
  if (!copy) return result;
  copy->m_enabled = m_enabled;
  copy->m_name = m_name;
  const int n = m_children ? m_children->Count() : 0;
  // The child decides what its copy is: submenus copy their whole subtree, while a separator
  // answers itself and so stands in both menus.
  for (int i = 0; i < n; ++i) {
    VVelmoraObject o = m_children->GetIndexed(i);
    IVelmoraObject* item = o ? o->QueryInterfaceID(GID_IVelmoraMobileMenuItem) : nullptr;
    VVelmoraMobileMenuItem child = item ? VelmoraFromObject<IVelmoraMobileMenuItem>(item)->Clone() : nullptr;
    copy->m_children->Add(Root(child));
  }
  return result;
}

int CVelmoraMobileMenuItemSubmenu::AddChild(IVelmoraMobileMenuItem* item) {
  return m_children ? m_children->Add(Root(item)) : -1;
}

int CVelmoraMobileMenuItemSubmenu::InsertChild(IVelmoraMobileMenuItem* item, IVelmoraMobileMenuItem* before) {
  return m_children ? m_children->Insert(Root(item), Root(before)) : -1;
}

int CVelmoraMobileMenuItemSubmenu::DeleteChild(IVelmoraMobileMenuItem* item) {
  return m_children ? m_children->Delete(Root(item), nullptr) : -1;
}

int CVelmoraMobileMenuItemSubmenu::LoadFromTag(IVelmoraXMLTag* element) {
  // The list is emptied before the tag is checked, so a null or wrong tag returns -1 with no
  // children left but the old name and enabled state in place.
  if (m_children) m_children->Clean();
  if (!NameIs(element, u"submenu")) return -1;
  m_name = element->GetParameter(u"name");
  m_enabled = IsTrue(element, u"disabled") ? 0 : 1;
  int result = 0;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = element->TEnumerateTags();
  while (result >= 0 && children && children->Next()) {
    IVelmoraXMLTag* child = children->GetCurrent();
    if (NameIs(child, u"separator")) {
      VVelmoraMobileMenuSeparator separator(VelmoraCreate);
      result = separator ? AddChild(separator) : -1;
    } else if (NameIs(child, u"submenu")) {
      VVelmoraMobileMenuItemSubmenu submenu(VelmoraCreate);
      // A nested submenu is filled before it is attached, so one that fails to load never appears
      // in the parent.
      result = submenu ? submenu->LoadFromTag(child) : -1;
      if (result >= 0) result = AddChild(submenu);
    } else if (NameIs(child, u"item")) {
      VVelmoraMobileMenuItemBody item(VelmoraCreate);
      if (!item) {
        result = -1;
        break;
      }
      item->SetName(child->GetParameter(u"name"));
      item->SetEnabled(IsTrue(child, u"disabled") ? 0 : 1);
      item->SetShortKey(child->GetParameter(u"shortkey"));
      item->SetChecked(IsTrue(child, u"checked") ? 1 : 0);
      item->SetRadio(IsTrue(child, u"radio") ? 1 : 0);
      result = AddChild(item);
    } else {
      // An unknown tag is an error, not skipped: the loop condition ends the load and the caller
      // gets -1.
      result = -1;
    }
  }
  return result;
}

VVelmoraMobileMenuItem CVelmoraMobileMenuBody::Clone() {
  CVelmoraMobileMenuBody* copy = VelmoraNew<CVelmoraMobileMenuBody>();
  VVelmoraMobileMenuItem result(copy);
  if (!copy) return result;
  copy->m_enabled = m_enabled;
  copy->m_name = m_name;
  copy->m_shortKey = m_shortKey;
  copy->m_checked = m_checked;
  copy->m_radio = m_radio;
  // The picture and the parameter are assigned as they are; Clone is not called on them, unlike
  // the children of a submenu.
  copy->m_image = m_image;
  copy->m_parameter = m_parameter;
  copy->m_id = m_id;
  return result;
}
