/*
 * Shows a title picture that is drawn once per size into a bitmap and copied to the screen from
 * there. On creation the main window makes a canvas child the size of its client area, hands it to
 * the base class as content and posts itself a message; handling that message makes the window
 * visible. Later resizes arrive through the base class, which refits the child, whose own WM_SIZE
 * then redraws the bitmap. Either the canvas object or its native window may go first, because
 * WM_NCDESTROY cuts the link between them.
 */
#include "main_window.h"

namespace plumleaf::win32 {

namespace {
constexpr wchar_t kCanvasClassName[] = L"PlumleafCanvas";
constexpr COLORREF kParchmentTop = RGB(0xF6, 0xEC, 0xD2);
constexpr COLORREF kParchmentBottom = RGB(0xE8, 0xD3, 0xA6);
constexpr COLORREF kPlumInk = RGB(0x5B, 0x2A, 0x4E);

// Mixes each channel linearly; step 0 gives `from` and step == steps gives `to`. Multiplying
// before dividing keeps the precision: red from 246 to 232 at step 32 of 63 is 246 + (-448 / 63) =
// 246 - 7 = 239.
COLORREF Blend(COLORREF from, COLORREF to, int step, int steps)
{
    auto mix = [&](int a, int b) { return a + (b - a) * step / (steps > 0 ? steps : 1); };
    return RGB(mix(GetRValue(from), GetRValue(to)), mix(GetGValue(from), GetGValue(to)),
               mix(GetBValue(from), GetBValue(to)));
}
} // namespace

// A child window that paints a back buffer; the buffer is drawn whenever the size changes, so
// painting only copies it.
class Canvas {
public:
    // The object is made before its window because WM_NCCREATE, sent inside CreateWindowExW,
    // already stores its address. An empty size gives null, since there is no earlier frame to
    // fall back on.
    static std::unique_ptr<Canvas> Create(HWND parent, int width, int height)
    {
        if (!RegisterClassOnce())
            return nullptr;
        std::unique_ptr<Canvas> canvas(new Canvas);
        HWND window = CreateWindowExW(0, kCanvasClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width,
                                      height, parent, nullptr, GetModuleHandleW(nullptr),
                                      canvas.get());
        if (!window || !canvas->Render(width, height))
            return nullptr;
        return canvas;
    }

    ~Canvas()
    {
        // The window goes while the object is still whole: DestroyWindow sends WM_NCDESTROY to
        // Procedure, which writes to this object.
        if (window_)
            DestroyWindow(window_);
        if (frame_)
            DeleteObject(frame_);
    }

    HWND window() const { return window_; }

private:
    Canvas() = default;

    static bool RegisterClassOnce()
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &Canvas::Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        windowClass.lpszClassName = kCanvasClassName;
        return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam,
                                      LPARAM lParam) noexcept
    {
        if (message == WM_NCCREATE) {
            auto* self =
                static_cast<Canvas*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->window_ = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<Canvas*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // No object is attached before WM_NCCREATE or after WM_NCDESTROY, so such messages get the
        // default handling.
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
        case WM_ERASEBKGND:
            // Claims the erase as done; the frame brings its own background, and erasing first
            // would flicker.
            return 1;
        case WM_SIZE:
            self->Render(LOWORD(lParam), HIWORD(lParam));
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_PAINT:
            self->Paint();
            return 0;
        case WM_NCDESTROY:
            // Destroyed with its parent before the Canvas object: forget the handle.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            self->window_ = nullptr;
            break;
        default:
            break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // Builds a complete new frame before replacing the old one, so a failure leaves the old one to
    // paint. An empty size, as when minimised, also keeps it and succeeds if there is one.
    bool Render(int width, int height)
    {
        if (width <= 0 || height <= 0)
            return frame_ != nullptr;
        HDC screen = GetDC(window_);
        // Made from the screen DC, not the memory DC: a new memory DC holds a monochrome bitmap,
        // and a match for that would have no colour.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
        HDC memory = CreateCompatibleDC(screen);
        ReleaseDC(window_, screen);
        if (!bitmap || !memory) {
            if (bitmap)
                DeleteObject(bitmap);
            if (memory)
                DeleteDC(memory);
            return false;
        }
        HGDIOBJ previous = SelectObject(memory, bitmap);

        constexpr int bands = 64;
        for (int band = 0; band < bands; ++band) {
            // Each band ends where the next begins, so rounding leaves no gaps. At height 100 band
            // 0 covers 0 to 1, band 1 covers 1 to 3 and band 63 covers 98 to 100.
            RECT strip{0, height * band / bands, width, height * (band + 1) / bands};
            HBRUSH brush = CreateSolidBrush(Blend(kParchmentTop, kParchmentBottom, band, bands - 1));
            FillRect(memory, &strip, brush);
            DeleteObject(brush);
        }
        // A negative height sets the character height without internal leading: 720 pixels give
        // -90.
        HFONT font = CreateFontW(-(height / 8), 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_ROMAN, L"Georgia");
        HGDIOBJ previousFont = SelectObject(memory, font);
        SetBkMode(memory, TRANSPARENT);
        SetTextColor(memory, kPlumInk);
        RECT all{0, 0, width, height};
        DrawTextW(memory, L"Plumleaf", -1, &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(memory, previousFont);
        DeleteObject(font);

        // A bitmap can be selected into only one DC at a time, so it is released here before Paint
        // selects it into another.
        SelectObject(memory, previous);
        DeleteDC(memory);
        if (frame_)
            DeleteObject(frame_);
        frame_ = bitmap;
        frameSize_ = {width, height};
        return true;
    }

    void Paint()
    {
        PAINTSTRUCT paint{};
        // BeginPaint runs even without a frame: it validates the area, and without that WM_PAINT
        // would keep coming.
        HDC target = BeginPaint(window_, &paint);
        if (frame_) {
            HDC memory = CreateCompatibleDC(target);
            HGDIOBJ previous = SelectObject(memory, frame_);
            BitBlt(target, 0, 0, frameSize_.cx, frameSize_.cy, memory, 0, 0, SRCCOPY);
            SelectObject(memory, previous);
            DeleteDC(memory);
        }
        EndPaint(window_, &paint);
    }

    HWND window_ = nullptr;
    HBITMAP frame_ = nullptr;
    SIZE frameSize_{};
};

// Defined here, where Canvas is complete, because the unique_ptr member must be able to delete it.
MainWindow::MainWindow() = default;

MainWindow::~MainWindow()
{
    // Needed although BeforeDestroy does the same: when the base destructor calls Teardown,
    // virtual calls no longer reach this class.
    canvas_.reset();
}

LRESULT MainWindow::HandleMessage(HWND window, UINT message, WPARAM wParam,
                                  LPARAM lParam) noexcept
{
    if (message == kFirstFrameMessage) {
        Reveal();
        return 0;
    }
    return Win32Window::HandleMessage(window, message, wParam, lParam);
}

bool MainWindow::AfterCreate()
{
    if (!Win32Window::AfterCreate())
        return false;
    RECT client{};
    GetClientRect(GetHandle(), &client);
    canvas_ = Canvas::Create(GetHandle(), client.right - client.left, client.bottom - client.top);
    if (!canvas_)
        return false;
    SetContent(canvas_->window());
    // The canvas drew its first frame while being created; show the window from the loop, as
    // soon as it runs, and make sure that frame is painted then.
    PostMessageW(GetHandle(), kFirstFrameMessage, 0, 0);
    InvalidateRect(canvas_->window(), nullptr, FALSE);
    return true;
}

void MainWindow::BeforeDestroy()
{
    // Can run more than once for a window, as Teardown is entered again from WM_DESTROY; a second
    // reset finds nothing to do.
    canvas_.reset();
}

} // namespace plumleaf::win32
