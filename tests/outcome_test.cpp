#include "base/outcome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvra {
namespace {

// An operation of the kind the layers write: a step that fails with a text and maybe a code.
Outcome<std::uint8_t> ReadByte(bool fails, std::optional<std::uint32_t> code) {
    if (fails)
        return Fail(L"ReadIo ERR 5", code);
    return std::uint8_t{0x3C};
}

// A caller that passes the failure of the step on unchanged, with another value type.
Outcome<void> ReadAndCheck(bool fails, std::optional<std::uint32_t> code) {
    const Outcome<std::uint8_t> read = ReadByte(fails, code);
    if (!read.ok())
        return read.failure();
    return {};
}

TEST(OutcomeTest, CarriesTheValueOrTheFailureAndPassesTheFailureOnUnchanged) {
    const struct {
        bool fails;
        std::optional<std::uint32_t> code;
    } cases[] = {{false, std::nullopt}, {true, std::nullopt}, {true, 5u}, {true, 0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fails " << c.fails << " code " << c.code.value_or(99));
        const Outcome<std::uint8_t> read = ReadByte(c.fails, c.code);
        const Outcome<void> checked = ReadAndCheck(c.fails, c.code);
        EXPECT_EQ(read.ok(), !c.fails);
        EXPECT_EQ(checked.ok(), !c.fails);
        if (c.fails) {
            EXPECT_EQ(read.error(), L"ReadIo ERR 5");
            EXPECT_EQ(checked.error(), L"ReadIo ERR 5");
            // A code of 0 given with the failure is still a code: only none is none.
            EXPECT_EQ(read.code(), c.code);
            EXPECT_EQ(checked.code(), c.code);
        } else {
            EXPECT_EQ(read.value(), 0x3C);
            EXPECT_EQ(read.error(), L"");
            EXPECT_EQ(checked.error(), L"");
            EXPECT_EQ(read.code(), std::nullopt);
            EXPECT_EQ(checked.code(), std::nullopt);
        }
    }
}

// A text is a value like any other: a successful text and a failure's text stay apart.
TEST(OutcomeTest, TextValueIsNotTakenForAFailure) {
    const Outcome<std::wstring> name = std::wstring(L"ERR");
    const Outcome<std::wstring> failed = Fail(L"ERR", 2);
    EXPECT_TRUE(name.ok());
    EXPECT_EQ(name.value(), L"ERR");
    EXPECT_EQ(name.error(), L"");
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), L"ERR");
}

}  // namespace
}  // namespace kelvra
