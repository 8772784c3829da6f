// The files that ship next to the program: the OSD's icons and the default Settings.ini.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/settings_readers.h"
#include "os/sim/boundary/sim_desktop_services.h"
#include "os/sim/machine/cairo_surface.h"
#include "osd/screen_layout.h"
#include "osd_test_doubles.h"
#include "settings_file_fixture.h"

namespace kelvra {
namespace {

std::vector<std::uint8_t> ReadShipped(const std::string& name) {
    std::ifstream in(std::string(KELVRA_RESOURCE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each icon has the shape of the rectangle it is drawn into with the default profile (20 x 27
// in the selection cells, 31 x 31 for the level window), four times as large, so that it is
// scaled down without the bands of the fill colour beside it.
struct ShippedIcon {
    const char* file;
    int width;
    int height;
};

class ShippedIconTest : public ::testing::TestWithParam<ShippedIcon> {};

TEST_P(ShippedIconTest, HasTheShapeOfItsRectangleOnATransparentGround) {
    const ShippedIcon& c = GetParam();
    const std::shared_ptr<sim::CairoSurface> icon = sim::CairoSurface::FromPng(ReadShipped(c.file));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width(), c.width);
    EXPECT_EQ(icon->height(), c.height);
    const int right = c.width - 1;
    const int bottom = c.height - 1;
    for (auto [x, y] : {std::pair{0, 0}, {right, 0}, {0, bottom}, {right, bottom}})
        EXPECT_EQ(icon->Pixel(x, y) >> 24, 0u) << "corner " << x << "," << y;
    int opaque = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x)
            opaque += (icon->Pixel(x, y) >> 24) == 0xFF ? 1 : 0;
    }
    // A tenth of the design square, as the 40-pixel icons had: solid enough to read at 20.
    EXPECT_GT(opaque, c.width * c.width / 10) << "the shape must be solid enough to read";
}

INSTANTIATE_TEST_SUITE_P(Icons, ShippedIconTest,
                         ::testing::Values(ShippedIcon{"Up.PNG", 80, 108},
                                           ShippedIcon{"Down.PNG", 80, 108},
                                           ShippedIcon{"screen_off.PNG", 80, 108},
                                           ShippedIcon{"Brightness.PNG", 124, 124}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

class ShippedSettingsTest : public test::SettingsFileTest {};

TEST_F(ShippedSettingsTest, DefaultSettingsFileGivesTheSameValuesAsNoFile) {
    const std::vector<SettingLine> withoutFile = DescribeSettings(ini);
    OsdScreen screen{1920, 1080, 0};
    sim::SimDebugOutput trace;
    SelectionWindowLayout withoutFileLayout;
    ComputeSelectionWindowLayout(settings, trace, screen, withoutFileLayout);

    files.WriteFile(test::kToolsSettingsPath, ReadShipped("Settings.ini"));
    const std::vector<SettingLine> withFile = DescribeSettings(ini);
    ASSERT_EQ(withFile.size(), withoutFile.size());
    for (std::size_t i = 0; i < withFile.size(); ++i) {
        EXPECT_EQ(withFile[i].value, withoutFile[i].value)
            << test::Narrow(withFile[i].section + L"/" + withFile[i].key);
    }
    EXPECT_TRUE(ini.ReadString(L"OSDUI", L"OpacityDuration") == L"3500")
        << "the file must hold the keys, not rely on the defaults";
    SelectionWindowLayout withFileLayout;
    ComputeSelectionWindowLayout(settings, trace, screen, withFileLayout);
    EXPECT_EQ(withFileLayout.windowWidth, withoutFileLayout.windowWidth);
    EXPECT_EQ(withFileLayout.screenY, withoutFileLayout.screenY);
}

}  // namespace
}  // namespace kelvra
