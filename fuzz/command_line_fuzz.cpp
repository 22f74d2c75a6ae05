// Command-line text on any 16-bit text and any argv bytes: splitting never crashes,
// gives no empty argument and no more units than the text; arguments without a double
// quote join into a text that splits back to them; the command-line module takes both
// forms and reports the same arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/VelmoraString.h"
#include "Engine/Linux/CommandLineLinux.h"
#include "fuzz/support/FuzzServices.h"
#include "fuzz/support/FuzzText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  EnsureFuzzServices();
  const bool wide = data[0] & 1;
  const std::u16string text = FuzzText(data, size, wide);

  const std::vector<std::u16string> args = velmora::cmdline::Split(text);
  size_t units = 0;
  bool quotes = false;
  for (const auto& a : args) {
    if (a.empty()) __builtin_trap();
    units += a.size();
    quotes |= a.find(u'"') != std::u16string::npos;
  }
  if (units > text.size()) __builtin_trap();
  if (!quotes && velmora::cmdline::Split(velmora::cmdline::Join(args)) != args) __builtin_trap();

  // The module: the text up to its first zero unit, then the bytes as argv (UTF-8).
  Var<ICommandLine, CVIDTemplate<GID_ICommandLine>> line(VelmoraNew<CCommandLineLinux>());
  std::u16string z(text.c_str());
  z.push_back(0);
  if (line->ParseCommandLine(z.data()) == 0) {
    const auto expected = velmora::cmdline::Split(std::u16string_view(z.data()));
    if (line->GetArgumentCount() != int(expected.size())) __builtin_trap();
    for (int i = 0; i < line->GetArgumentCount(); ++i) {
      VUString a = line->GetArgument(i);
      if (!a || std::u16string(a.Text(), size_t(a.Length())) != expected[size_t(i)]) __builtin_trap();
    }
    line->GetCommandLine();
  }
  std::vector<std::string> storage;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (size_t b = 0, e; b <= bytes.size(); b = e + 1) {
    e = bytes.find('\0', b);
    if (e == std::string::npos) e = bytes.size();
    storage.push_back(bytes.substr(b, e - b));
  }
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  if (line->ParseArgcArgvA(int(storage.size()), argv.data()) == 0) {
    if (line->GetArgumentCount() > int(storage.size())) __builtin_trap();
    for (int i = 0; i < line->GetArgumentCount(); ++i) line->GetArgument(i);
    line->GetCommandLine();
  }
  return 0;
}
