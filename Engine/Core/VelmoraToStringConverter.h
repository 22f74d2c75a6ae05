// CVelmoraToStringConverter ("VelmoraToStringConverter", 122, shared): the display
// texts of Engine/API/IVelmoraToStringConverter.h over Engine/Core/VelmoraToStringText.h,
// with its unit words translated once at construction.
#pragma once

#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Core/VelmoraToStringText.h"

class CVelmoraToStringConverter
    : public CImplements2<IVelmoraToStringConverter, CVIDTemplate<GID_IVelmoraToStringConverter>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CVelmoraToStringConverter();

  VUString ConvertSizeToString(long long size) override;
  VUString ConvertBitrateToString(long long rate) override;
  VUString ConvertRectangle(SRect rect) override;
  VUString ConvertPoint1(fixpoint<8> value) override;
  // Negative times give "-"; the flag has no effect on the result.
  VUString ConvertTime(long long t, bool unused) override;
  // Zero gives "-" here, while ConvertSizeToString writes it as "0 Bytes". Other sizes are passed
  // on to that method as signed values.
  VUString ConvertFileSize(unsigned long long size) override;
  VUString ConvertSpeed(long long base, long long value) override;
  VUString ConvertDateTime(const SSystemDateTime* record, long long offset, bool twelveHours) override;
  // Unlike the other conversions, this one adds to the caller's buffer and leaves what is already
  // there.
  void TimeToString(CStrBufBase& out, long long t, bool unit, bool seconds) override;
  // The suffix is written straight after the day count, and only when the interval holds at least
  // one full day.
  VUString TimeIntervalToString(long long t, VUString daySuffix) override;
  VUString DateToStr(long long ms) override;
  VUString DataToUStringTrunc(IVelmoraDataBuffer* data, int limit) override;
  VUString NormalizeMistakes(IUString* text) override;

  const char* GetModuleName() override { return "VelmoraToStringConverter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraToStringConverter; }
  int GetModuleHeaping() override { return 1; }

 private:
  // Filled in the constructor and only read by the conversions afterwards, which is why they use
  // it without a lock.
  velmora::SValueUnitWords m_words;
};
