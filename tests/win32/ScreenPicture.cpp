/*
 * Turns icon files and rectangles of the screen into one form, rows of 0xAARRGGBB pixels from the
 * top, so that a test can look for one inside the other. iconPicture decodes a file through the
 * Windows Imaging Component and keeps its alpha; screenPixels copies the screen through GDI and
 * makes the copy opaque. findPicture slides the icon over the screen's pixels and compares them,
 * blending translucent ones over a given background first. pixelOf and contrastRatio work on
 * single pixels in that same form.
 */
#include "ScreenPicture.h"

#include "WideText.h"

#include <wincodec.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace tolvane::test {

namespace {

    // Releases a COM object at the end of its scope.
    template <typename Interface> struct Held {
        Interface *object = nullptr;
        ~Held()
        {
            if (object)
                object->Release();
        }
        // For out parameters. It does not release an object already held, so each Held is filled
        // once.
        Interface **put() { return &object; }
        Interface *operator->() const { return object; }
    };

    void check(HRESULT result, const char *what)
    {
        if (FAILED(result))
            throw std::runtime_error(std::string("cannot decode the picture: ") + what);
    }

    // The build's ui/icons is a folder of the Linux host, which Wine reaches as Z:.
    std::wstring iconFileName(const std::string &name)
    {
        std::string path = std::string("Z:") + TOLVANE_ICONS_DIR + "/" + name;
        std::replace(path.begin(), path.end(), '/', '\\');
        return toWide(path);
    }

    // Shift 0 is blue, 8 green, 16 red and 24 alpha: 0xFF336699 with shift 8 gives 0x66.
    int channel(std::uint32_t pixel, int shift)
    {
        return static_cast<int>((pixel >> shift) & 0xFF);
    }

    bool showsAs(std::uint32_t wanted, std::uint32_t shown, COLORREF background)
    {
        const int alpha = channel(wanted, 24);
        if (alpha == 0)
            return true;
        // A COLORREF keeps red in its low byte, a pixel keeps blue there; listed blue, green, red,
        // the background lines up with shifts 0, 8 and 16.
        const int behind[]
            = { GetBValue(background), GetGValue(background), GetRValue(background) };
        for (int index = 0; index < 3; ++index) {
            const int shift = index * 8;
            // Straight alpha, with 127 added so that the division rounds to the nearest level: 200
            // at alpha 128 over 255 gives (25600 + 32385 + 127) / 255 = 227.
            const int blended
                = (channel(wanted, shift) * alpha + behind[index] * (255 - alpha) + 127) / 255;
            const int tolerance = alpha == 255 ? 0 : 8;
            if (std::abs(channel(shown, shift) - blended) > tolerance)
                return false;
        }
        return true;
    }

    // A channel of sRGB as linear light, 0 to 1.
    double linear(int value)
    {
        const double level = value / 255.0;
        // The sRGB curve is a straight line near black and a power above it: level 10 (0.039)
        // takes the first branch, level 11 (0.043) the second.
        return level <= 0.04045 ? level / 12.92 : std::pow((level + 0.055) / 1.055, 2.4);
    }

    double luminance(std::uint32_t pixel)
    {
        return 0.2126 * linear(channel(pixel, 16)) + 0.7152 * linear(channel(pixel, 8))
            + 0.0722 * linear(channel(pixel, 0));
    }

} // namespace

std::uint32_t pixelOf(COLORREF colour)
{
    // A COLORREF is 0x00BBGGRR, so red and blue change places: RGB(0x12, 0x34, 0x56) becomes
    // 0xFF123456.
    return 0xFF000000u | static_cast<std::uint32_t>(GetRValue(colour)) << 16
        | static_cast<std::uint32_t>(GetGValue(colour)) << 8 | GetBValue(colour);
}

double contrastRatio(std::uint32_t pixel, std::uint32_t other)
{
    // Sorting the two makes the order of the arguments irrelevant. White and black give 1.05 /
    // 0.05 = 21, equal colours give 1.
    const double lighter = std::max(luminance(pixel), luminance(other));
    const double darker = std::min(luminance(pixel), luminance(other));
    return (lighter + 0.05) / (darker + 0.05);
}

Picture iconPicture(const std::string &name)
{
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Picture picture;
    {
        // The inner block ends before CoUninitialize, so the Held objects are released while COM
        // is still up, the last one made first.
        Held<IWICImagingFactory> factory;
        check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                  IID_PPV_ARGS(factory.put())),
            "no imaging factory");
        Held<IWICBitmapDecoder> decoder;
        check(factory->CreateDecoderFromFilename(iconFileName(name).c_str(), nullptr, GENERIC_READ,
                  WICDecodeMetadataCacheOnDemand, decoder.put()),
            name.c_str());
        Held<IWICBitmapFrameDecode> frame;
        check(decoder->GetFrame(0, frame.put()), "no frame");
        Held<IWICFormatConverter> converter;
        check(factory->CreateFormatConverter(converter.put()), "no converter");
        // Whatever format the file has, the rows come out as bytes B, G, R, A, which a
        // little-endian 32-bit read sees as 0xAARRGGBB.
        check(converter->Initialize(frame.object, GUID_WICPixelFormat32bppBGRA,
                  WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom),
            "no 32-bit BGRA");
        UINT width = 0, height = 0;
        check(converter->GetSize(&width, &height), "no size");
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        picture.pixels.resize(static_cast<std::size_t>(width) * height);
        check(
            converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture.pixels.size() * 4),
                reinterpret_cast<BYTE *>(picture.pixels.data())),
            "no pixels");
    }
    // S_FALSE (COM was already up on this thread) is a success too and needs its CoUninitialize; a
    // failed call must not be balanced.
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return picture;
}

Picture screenPixels(const RECT &rect)
{
    Picture picture;
    picture.width = rect.right - rect.left;
    picture.height = rect.bottom - rect.top;
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, picture.width, picture.height);
    // The bitmap is selected only for the copy: GetDIBits wants it out of any device context, so
    // the earlier one goes back before the read.
    HGDIOBJ before = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, picture.width, picture.height, screen, rect.left, rect.top, SRCCOPY);
    ::SelectObject(memory, before);
    BITMAPINFO format {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = picture.width;
    format.bmiHeader.biHeight = -picture.height; // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(picture.height), picture.pixels.data(),
        &format, DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    // GDI does not fill the fourth byte with an alpha, so it is set here.
    for (std::uint32_t &pixel : picture.pixels)
        pixel |= 0xFF000000;
    return picture;
}

std::optional<POINT> findPicture(const Picture &screen, const Picture &picture, COLORREF background)
{
    // Tries the places where the whole picture fits, row by row from the top left, and the first
    // match wins. A picture larger than the screen's has no such place and gives nullopt; one that
    // is wholly transparent matches at 0, 0.
    for (int top = 0; top + picture.height <= screen.height; ++top) {
        for (int left = 0; left + picture.width <= screen.width; ++left) {
            bool shows = true;
            for (int y = 0; y < picture.height && shows; ++y) {
                for (int x = 0; x < picture.width && shows; ++x)
                    shows = showsAs(picture.at(x, y), screen.at(left + x, top + y), background);
            }
            if (shows)
                return POINT { left, top };
        }
    }
    return std::nullopt;
}

} // namespace tolvane::test
