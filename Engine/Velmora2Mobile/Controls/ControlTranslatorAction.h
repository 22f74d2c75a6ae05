// CControlTranslatorAction: the record a window root hands its owner for a pointer action
// it blocked (IVelmoraMobileAction, 406). The receiver reads point and action and may
// answer with a cursor (SetResult), which the root returns as its answer. The root keeps
// one record and refills it while nobody else holds it.
#pragma once

#include "Engine/API/IVelmoraMobileSkinTranslator.h"
#include "Engine/Common/VelmoraImplements.h"

class CControlTranslatorAction
    : public CImplements1<IVelmoraMobileAction, CVIDTemplate<GID_IVelmoraMobileAction>, CSimpleVelmoraObject> {
 public:
  CControlTranslatorAction(SPoint point, SInterAction action) : m_point(point), m_action(action) {}

  SPoint GetPosition() override { return m_point; }
  SInterAction GetAction() override { return m_action; }
  int SetResult(EVelmoraCursor cursor) override {
    m_result = cursor;
    return 0;
  }

  int GetResult() const { return m_result; }
  // New point and action, result 0.
  void Init(SPoint point, SInterAction action) {
    m_point = point;
    m_action = action;
    m_result = 0;
  }
  // True while only the root holds the record.
  bool Free() { return VelmoraCounter()->m_iRC.load() < 2; }

 private:
  SPoint m_point;
  SInterAction m_action;
  int m_result = 0;
};
