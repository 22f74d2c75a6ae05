// Command-line text: splitting one text into arguments and joining arguments back.
//
// Splitting knows the separators blank, tab and line feed and the double quote: a quoted
// argument runs to the next quote (an unclosed quote takes the rest), an unquoted one to
// the next separator, and empty arguments are dropped. There is no escape character, so
// GetCommandLine's quoting round-trips only arguments without a double quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::cmdline {

std::vector<std::u16string> Split(std::u16string_view text);
// Each argument in double quotes, separated by single blanks; "" for none.
std::u16string Join(const std::vector<std::u16string>& arguments);

}  // namespace velmora::cmdline

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/VelmoraImplements.h"

// The command line as extending interface on this platform.
class ICommandLineLinux : public CInherits1<ICommandLine, CVIDTemplate<GID_ICommandLine>> {};

// CCommandLineLinux: the program's arguments as a list of 16-bit strings and the
// process environment (module "CommandLineLinux", id 740). The argument list is the
// collection's own (it locks itself); the environment is the process's, shared by
// every thread: SetEnv/UnsetEnv race with getenv elsewhere, as with setenv itself.
class CCommandLineLinux
    : public CImplements2<ICommandLineLinux, CVIDTemplate<GID_ICommandLineLinux>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CCommandLineLinux();

  int ParseCommandLine(const char16_t* text) override;
  int ParseArgcArgvW(int argc, const char16_t** argv) override;
  int ParseArgcArgvA(int argc, char** argv) override;
  int GetArgumentCount() override;
  VUString GetArgument(int index) override;
  VSmartArray GetArguments() override;
  VUString GetEnv(IUString* name) override;
  int SetEnv(IUString* name, IUString* value) override;
  int UnsetEnv(IUString* name) override;
  VUString GetCommandLine() override;

  const char* GetModuleName() override { return "CommandLineLinux"; }
  unsigned int GetMainInterfaceID() override { return GID_ICommandLine; }

 private:
  VSmartArray m_arguments;
};
