/*
 * Turns drawing calls into plain data a test can compare: text lines in a log the test owns, and
 * counters and lists in the graphics double. LoadImage looks a path up in files, and the size it
 * finds there shows up again in the DrawImage line. Images count their own destruction in the
 * graphics double, so it must outlive them. A context and the memory contexts made from it share
 * one log, which keeps window and memory drawing in the order it happened.
 */
#pragma once
// Test doubles of the drawing boundary: images of a chosen size, a graphics service that hands
// them out by path, and a device context that records every call as one line of text.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/graphics.h"

namespace kelvra::test {

// Converts character by character without an encoding, so only ASCII text comes through unchanged:
// U+20AC would become the single byte 0xAC.
inline std::string Narrow(std::wstring_view text) {
    return std::string(text.begin(), text.end());
}

inline std::string RectText(const os::WindowRect& r) {
    // Four ints of at most 11 characters, three commas and the terminator need 48 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
    return text;
}

// Pads with zeros but never cuts: Hex(0xFF, 6) gives "0000FF", while Hex(0x125, 2) gives "125".
inline std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

class FakeImage final : public os::IImage {
  public:
    FakeImage(std::uint32_t width, std::uint32_t height, int* released)
        : width_(width), height_(height), released_(released) {}
    ~FakeImage() override {
        // A null counter means that nobody counts this image.
        if (released_ != nullptr)
            ++*released_;
    }
    std::uint32_t GetWidth() const override { return width_; }
    std::uint32_t GetHeight() const override { return height_; }

  private:
    std::uint32_t width_;
    std::uint32_t height_;
    int* released_;
};

class FakeFont final : public os::IFont {};

// Files are images of the size given; any other path gives an image without size, as GDI+ does
// for a file it cannot open.
class FakeGraphics : public os::IGraphics {
  public:
    struct Size {
        std::uint32_t width;
        std::uint32_t height;
    };
    // Keys must match the requested path exactly, letter case and separators included.
    std::map<std::wstring, Size> files;
    bool outOfMemory = false;
    int imagesReleased = 0;
    std::vector<std::wstring> loads;

    os::SystemError InvalidateRect(os::WindowHandle, const os::WindowRect*, bool) override {
        return os::error::kSuccess;
    }
    os::SystemError RedrawWindow(os::WindowHandle, std::uint32_t) override {
        return os::error::kSuccess;
    }
    os::Result<std::unique_ptr<os::IDeviceContext>> BeginPaint(os::WindowHandle) override {
        // Painting through this double stops here with an error unless a derived class overrides
        // the method.
        return {nullptr, os::error::kCallNotImplemented};
    }
    os::Result<std::unique_ptr<os::IDeviceContext>> GetDC(os::WindowHandle) override {
        return {nullptr, os::error::kCallNotImplemented};
    }
    os::Result<std::unique_ptr<os::IFont>> CreateFont(const os::FontSpec&) override {
        return {std::make_unique<FakeFont>()};
    }
    os::Result<std::unique_ptr<os::IImage>> LoadImage(std::wstring_view path) override {
        // Noted before the outcome is known, so failed and repeated loads are listed too.
        loads.emplace_back(path);
        if (outOfMemory)
            return {nullptr, os::error::kNotEnoughMemory};
        auto it = files.find(std::wstring(path));
        const Size size = it == files.end() ? Size{0, 0} : it->second;
        return {std::make_unique<FakeImage>(size.width, size.height, &imagesReleased)};
    }
    int GetSystemMetrics(int) override { return 0; }
};

// Records each call as a line; a memory device context made from it writes into the same log
// with the prefix "mem ".
class RecordingDeviceContext final : public os::IDeviceContext {
  public:
    // The log is held by reference and must outlive this context and the memory contexts made from
    // it.
    explicit RecordingDeviceContext(std::vector<std::string>& log, std::string prefix = "")
        : log_(log), prefix_(std::move(prefix)) {}

    // DrawImage returns this after writing its line, so a draw that is made to fail still appears
    // in the log.
    int drawImageStatus = os::kGdipOk;
    int logPixelsY = 96;

    int GetDeviceCaps(int index) override { return index == os::kLogPixelsY ? logPixelsY : 0; }
    void FillSolidRect(const os::WindowRect& rect, os::ColorRef color) override {
        Add("FillSolidRect " + RectText(rect) + " " + Hex(color, 6));
    }
    void SelectSolidPen(int width, os::ColorRef color) override {
        Add("Pen " + std::to_string(width) + " " + Hex(color, 6));
    }
    void MoveTo(int x, int y) override {
        Add("MoveTo " + std::to_string(x) + "," + std::to_string(y));
    }
    void LineTo(int x, int y) override {
        Add("LineTo " + std::to_string(x) + "," + std::to_string(y));
    }
    // The line doesn't tell which font was selected, only when.
    void SelectFont(const os::IFont&) override { Add("Font"); }
    void SetBkMode(os::BkMode mode) override {
        Add("BkMode " + std::to_string(static_cast<int>(mode)));
    }
    void SetTextColor(os::ColorRef color) override { Add("TextColor " + Hex(color, 6)); }
    void DrawText(std::wstring_view text, const os::WindowRect& rect,
                  std::uint32_t format) override {
        Add("DrawText \"" + Narrow(text) + "\" " + RectText(rect) + " " + Hex(format, 2));
    }
    void TextOut(int x, int y, std::wstring_view text) override {
        Add("TextOut " + std::to_string(x) + "," + std::to_string(y) + " \"" + Narrow(text) + "\"");
    }
    void SaveState() override { Add("Save"); }
    void RestoreState() override { Add("Restore"); }
    // One call gives one line however many rectangles it has; an empty span leaves just the
    // colour. Unlike RectText, the numbers are x, y, width and height, not right and bottom.
    int FillRectangles(os::ArgbColor color, std::span<const os::BandRect> rects) override {
        std::string line = "FillRectangles " + Hex(color, 8);
        for (const os::BandRect& r : rects) {
            line += " " + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                    std::to_string(r.width) + "," + std::to_string(r.height);
        }
        Add(line);
        return os::kGdipOk;
    }
    int DrawImage(const os::IImage& image, const os::RealRect& d) override {
        char text[128];
        // %g drops trailing zeros and keeps six significant digits: 10.0 is written as "10" and
        // 0.5 as "0.5".
        std::snprintf(text, sizeof text, "DrawImage %ux%u %g,%g,%g,%g", image.GetWidth(),
                      image.GetHeight(), d.x, d.y, d.width, d.height);
        Add(text);
        return drawImageStatus;
    }
    os::Result<std::unique_ptr<os::IDeviceContext>> CreateMemoryContext(int width,
                                                                        int height) override {
        Add("CreateMemoryContext " + std::to_string(width) + "x" + std::to_string(height));
        // The new context starts with the default status and DPI, not with values set on this one.
        // Its prefix is fixed, so a memory context made from another still writes a single "mem ".
        return {std::make_unique<RecordingDeviceContext>(log_, "mem ")};
    }
    // The source isn't recorded; the line's prefix shows only which context was copied into.
    void CopyFrom(os::IDeviceContext&, int x, int y, int width, int height) override {
        Add("CopyFrom " + std::to_string(x) + "," + std::to_string(y) + "," +
            std::to_string(width) + "," + std::to_string(height));
    }

  private:
    void Add(std::string line) { log_.push_back(prefix_ + std::move(line)); }

    std::vector<std::string>& log_;
    std::string prefix_;
};

}  // namespace kelvra::test
