// expect: compiles
// Proves the harness: the same calls with matching arguments build.
#include <cstdint>
#include <string>

#include "base/trace.h"

void Use(kelvra::os::IDebugOutput& out, std::wstring& error) {
    const std::wstring name = L"Btn3";
    kelvra::Trace(out, L"%s %d %u %lu %ld %X %x %08X %08x %04X %02x %f %lld\n", name, -1, 2u,
                  std::uint32_t{3}, 4, 5u, 6u, -7, 8u, std::uint16_t{9}, std::uint8_t{10}, 0.5,
                  std::int64_t{11});
    kelvra::FormatText(error, L"%s", L"literal");
    (void)kelvra::Format(L"no arguments");
}
