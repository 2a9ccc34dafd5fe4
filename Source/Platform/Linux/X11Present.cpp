// Back buffers in MIT-SHM segments shown with XShmPutImage, or in ordinary memory shown with
// XPutImage when the server offers no shared memory (or is remote).
#include "Platform/Present.h"

#include "Platform/Linux/X11.h"
// After Xlib.
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/Display.h"

namespace Korvelund::Platform
{
    namespace
    {
        // The default visual holds the buffer's pixels as they are: 24 or 32 bits of
        // 0x00RRGGBB words in the client's byte order.
        bool VisualMatches(::Display* d)
        {
            const int screen = DefaultScreen(d);
            const Visual* v = DefaultVisual(d, screen);
            const int depth = DefaultDepth(d, screen);
            return (depth == 24 || depth == 32) && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
                   v->blue_mask == 0xFF;
        }

        // An Xlib error handler gets no user pointer, so the result of the attach is passed
        // through this variable. Both NoteAttachError and TakeAttachError set it.
        int attachfailed = 0;
        int NoteAttachError(::Display*, XErrorEvent*)
        {
            attachfailed = 1;
            return 0;
        }

        // While XCB owns the queue, an error of a request Xlib sent waits there, unseen by
        // Xlib's handler: the attach's own error is taken from the queue (MIT-SHM's opcode).
        int shmopcode = 0;
        bool TakeAttachError(xcb_generic_event_t* ev)
        {
            // In XCB's queue a response type of 0 marks an error; real events have another number.
            if (ev->response_type != 0) return false;
            const auto* error = reinterpret_cast<const xcb_generic_error_t*>(ev);
            // An opcode of 0 means that it couldn't be found out, and then no error is claimed as
            // the attach's.
            if (shmopcode == 0 || error->major_code != shmopcode) return false;
            attachfailed = 1;
            return true;
        }

        // The queries need round trips to the server, so their answer is kept until another
        // connection is passed.
        bool ShmUsable(::Display* d)
        {
            static ::Display* checked = nullptr;
            static bool usable = false;
            if (checked != d)
            {
                checked = d;
                int major = 0, minor = 0;
                Bool pixmaps = False;
                // The server reads the segment directly and nobody swaps bytes on the way, so its
                // byte order must be that of the buffer's words.
                usable = XShmQueryExtension(d) && XShmQueryVersion(d, &major, &minor, &pixmaps) &&
                         ImageByteOrder(d) == LSBFirst;
            }
            // The switch is read for each buffer made, not once per connection.
            return usable && !std::getenv("KORVELUND_NO_SHM");
        }

        class MemoryBuffer : public PixelBuffer
        {
        public:
            // The pixels start as zeros. A failed allocation leaves data null, which
            // CreatePixelBuffer checks.
            MemoryBuffer(int w, int h)
            {
                width = w;
                height = h;
                stride = w * 4;
                // Widened before the multiplication: at 32767x32767 the size is 131068 * 32767 =
                // 4294705156 bytes, more than an int holds.
                memory = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(stride) * h, 1));
                data = memory;
            }
            // Frees memory, not data, because SharedBuffer points data into its segment.
            ~MemoryBuffer() override { std::free(memory); }

            bool Present(NativeWindow window, int x, int y, int w, int h) override
            {
                ::Display* d = X11::Connection();
                if (!d || !window || !data || !VisualMatches(d) || !Clip(x, y, w, h)) return false;
                XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), DefaultDepth(d, DefaultScreen(d)),
                                             ZPixmap, 0, reinterpret_cast<char*>(data), width, height, 32, stride);
                if (!image) return false;
                // Our words are in the client's order; Xlib swaps for the server when needed.
                image->byte_order = LSBFirst;
                XPutImage(d, window, DefaultGC(d, DefaultScreen(d)), image, x, y, x, y, w, h);
                // XDestroyImage would free the pixels along with the image, but the buffer still
                // owns them.
                image->data = nullptr;
                XDestroyImage(image);
                XFlush(d);
                return true;
            }
            // Nothing to wait for: XPutImage has copied the pixels by the time it returns, so the
            // buffer may be drawn into at once.
            void Finish() override {}
            bool Shared() const override { return false; }

        protected:
            // Cuts the rectangle to the buffer; false when nothing is left. The far edges are
            // taken before x and y are clamped: in a buffer 100 wide, x = -10 and w = 30 end at 20
            // and become x = 0, w = 20.
            bool Clip(int& x, int& y, int& w, int& h) const
            {
                const int x2 = std::min(x + w, width), y2 = std::min(y + h, height);
                x = std::max(x, 0);
                y = std::max(y, 0);
                w = x2 - x;
                h = y2 - y;
                return w > 0 && h > 0;
            }
            std::uint8_t* memory = nullptr;
        };

        class SharedBuffer : public MemoryBuffer
        {
        public:
            // The base gets a size of 0 so that it allocates no pixels of its own. Every failure
            // returns early with attached still false, which Ok reports.
            SharedBuffer(::Display* d, int w, int h) : MemoryBuffer(0, 0), display(d)
            {
                width = w;
                height = h;
                stride = w * 4;
                const int screen = DefaultScreen(d);
                image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr, &info,
                                        w, h);
                if (!image) return;
                // The server's row layout must equal ours, since drawing code steps by stride and
                // the server by bytes_per_line.
                if (image->bytes_per_line != stride || image->bits_per_pixel != 32)
                {
                    Release();
                    return;
                }
                info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(stride) * h, IPC_CREAT | 0600);
                if (info.shmid < 0)
                {
                    Release();
                    return;
                }
                void* at = shmat(info.shmid, nullptr, 0);
                if (at == reinterpret_cast<void*>(-1))
                {
                    // A segment outlives the process until it is removed, so a failed mapping must
                    // remove it here.
                    shmctl(info.shmid, IPC_RMID, nullptr);
                    info.shmid = -1;
                    Release();
                    return;
                }
                info.shmaddr = image->data = static_cast<char*>(at);
                info.readOnly = False;
                // A remote server refuses the segment: find out now, not at the first put.
                XSync(d, False);
                // The sync before has brought in the errors of older requests, so whatever sets
                // the flag from here on belongs to the attach.
                attachfailed = 0;
                auto previous = XSetErrorHandler(&NoteAttachError);
                XShmAttach(d, &info);
                // Waits for the server's verdict while NoteAttachError is still installed.
                XSync(d, False);
                XSetErrorHandler(previous);
                if (X11::XcbQueue())
                {
                    int event = 0, error = 0;
                    if (!XQueryExtension(d, "MIT-SHM", &shmopcode, &event, &error)) shmopcode = 0;
                    X11::TakeQueuedEvents(&TakeAttachError);
                }
                // Freed once both sides let go.
                shmctl(info.shmid, IPC_RMID, nullptr);
                if (attachfailed)
                {
                    // With attached still false, Release unmaps the segment but sends no detach
                    // for it.
                    Release();
                    return;
                }
                attached = true;
                data = reinterpret_cast<std::uint8_t*>(info.shmaddr);
            }
            ~SharedBuffer() override { Release(); }

            bool Ok() const { return attached; }

            bool Present(NativeWindow window, int x, int y, int w, int h) override
            {
                // After a reconnect the segment is unknown to the new server connection, so a
                // buffer made on the old one refuses to draw.
                if (X11::Connection() != display || !window || !Clip(x, y, w, h)) return false;
                XShmPutImage(display, window, DefaultGC(display, DefaultScreen(display)), image, x, y, x, y, w, h,
                             False);
                XFlush(display);
                // The request only names the segment; the server may read it later. Call Finish
                // before changing the pixels, or a half-drawn frame may show.
                pending = true;
                return true;
            }
            void Finish() override
            {
                if (!pending) return;
                pending = false;
                // No completion event was asked for, so a round trip is what shows that the put is
                // done. With the connection gone there is nothing to wait for.
                if (X11::Connection() == display) XSync(display, False);
            }
            bool Shared() const override { return true; }

        private:
            // Serves failed construction and the destructor alike: each resource is cleared once
            // released, so a second call does nothing.
            void Release()
            {
                // The old display pointer is only compared, not used, when the connection has
                // changed.
                const bool live = X11::Connection() == display;
                if (attached && live)
                {
                    XShmDetach(display, &info);
                    XSync(display, False);
                }
                attached = false;
                if (info.shmaddr) shmdt(info.shmaddr);
                info.shmaddr = nullptr;
                if (image)
                {
                    // The pixels belonged to the segment unmapped above, so the image must not
                    // keep a pointer to them.
                    image->data = nullptr;
                    XDestroyImage(image);
                    image = nullptr;
                }
                data = nullptr;
            }

            ::Display* display;
            XShmSegmentInfo info{};
            XImage* image = nullptr;
            bool attached = false;
            bool pending = false;
        };
    }

    // Null only when ordinary memory can't be had either. Sizes out of range are clamped, so a
    // request for 0x0 gives a 1x1 buffer.
    std::unique_ptr<PixelBuffer> CreatePixelBuffer(int width, int height, bool forwindow)
    {
        width = std::clamp(width, 1, 32767);
        height = std::clamp(height, 1, 32767);
        if (forwindow && DisplayConnected())
        {
            ::Display* d = X11::Connection();
            if (d && VisualMatches(d) && ShmUsable(d))
            {
                auto shared = std::make_unique<SharedBuffer>(d, width, height);
                // A shared buffer that failed to attach is destroyed here, and the ordinary one
                // below takes its place.
                if (shared->Ok()) return shared;
            }
        }
        auto plain = std::make_unique<MemoryBuffer>(width, height);
        if (!plain->data) return nullptr;
        return plain;
    }

    // Asks for a repaint by sending the window an Expose event through the server, so it arrives
    // with the other events and nothing is drawn in this call.
    void InvalidateNativeWindow(NativeWindow window, int x, int y, int width, int height)
    {
        ::Display* d = X11::Connection();
        if (!d || !window || width <= 0 || height <= 0) return;
        XEvent e{};
        e.type = Expose;
        e.xexpose.display = d;
        e.xexpose.window = static_cast<::Window>(window);
        e.xexpose.x = std::clamp(x, 0, 32767);
        e.xexpose.y = std::clamp(y, 0, 32767);
        e.xexpose.width = std::clamp(width, 1, 32767);
        e.xexpose.height = std::clamp(height, 1, 32767);
        // A count of 0 says that no further Expose of this series follows, so a handler that waits
        // for the last one paints now.
        e.xexpose.count = 0;
        XSendEvent(d, static_cast<::Window>(window), False, ExposureMask, &e);
        XFlush(d);
    }
}
