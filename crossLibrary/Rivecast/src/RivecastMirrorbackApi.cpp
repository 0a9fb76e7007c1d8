// The C interface of mirror-back, BYOM and annotation: each export logs and hands the call to
// the current session; without one it does nothing.
#include "Rivecast.h"

#include "EngineLog.h"
#include "session/ClientDealer.h"
#include "session/ClientDealerRegistry.h"

namespace {

// The pen colour of points painted through PaintAnnotation (0xFF3B56FF as a signed 32-bit value).
constexpr long kPaintColor = static_cast<int32_t>(0xFF3B56FFu);

// Touch types 0, 1 and 2 become 1, 2 and 3. Anything else becomes 0, so a point with an unknown
// type is still sent on, not dropped.
int AnnotationTouchType(int touchType)
{
    switch (touchType) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return 0;
    }
}

} // namespace

extern "C" {

void StartMirrorback(HWND view)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session || session->IsMirrorbackRunning() || session->InByomMode())
        return;
    session->RequestStartMirrorback(view);
}

void StopMirrorback(void)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (session && !session->InByomMode())
        session->RequestStopMirrorback();
}

void RefreshReceiver(void)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return;
    WriteLog("Temp Not Refresh", 2);
    KestroClientRequestRefreshMirrorBackScreen(session->Handle());
}

void SendMirrorbackTouchData(int x, int y, int viewWidth, int viewHeight, int eventType, int)
{
    // Logged before any check, so touches that are refused below show in the log too.
    WriteLogFormat(2, "[Touch]:%d,%d,%d,%d\n", x, y, viewWidth, viewHeight);
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session || !session->IsMirrorbackRunning()) {
        // The same line covers two cases: no current session, and a session without a running
        // mirror-back.
        WriteLog("Client is not Mirrorback.", 3);
        return;
    }
    WriteLog("Control Mirrorback.", 3);
    // The receiver's coordinates are scaled by the view's size.
    if (viewWidth <= 0 || viewHeight <= 0)
        return;
    // The position is passed on unscaled together with the view's size: a touch at (960, 540) in a
    // 1920 x 1080 view goes out with exactly these four numbers.
    const _KestroTouchEvent event { eventType, 1, x, y };
    KestroClientMirrorBackTouch(session->Handle(), 0, 0, viewWidth, viewHeight, 1, &event);
}

void RequestStartByom(int a1, int a2, int a3, int a4, int a5, int a6)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    // The test is for a running mirror-back, not for byomMode.
    if (session && !session->IsMirrorbackRunning())
        session->RequestStartByom(a1, a2, a3, a4, a5, a6);
}

void RequestStopByom(void)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (session && session->IsMirrorbackRunning() && session->MirrorbackView() == 0)
        session->RequestStopByom();
}

void StartAnnotation(void)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return;
    WriteLog("Request Start Annotation.\n", 1);
    KestroClientRequestStartAnnotation(session->Handle());
}

void StopAnnotation(void)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return;
    WriteLog("Request Stop Annotation.\n", 1);
    KestroClientRequestEndAnnotation(session->Handle());
    // Says only that the library call has returned; its result is not looked at.
    WriteLog("Request Stop Annotation Finish.\n", 1);
}

void EnterAnnotationMode(void)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return;
    WriteLog("Request Enter Annotation mode.\n", 1);
    KestroClientRequestEnterAnnotationMode(session->Handle());
}

void ExitAnnotationMode(void)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return;
    WriteLog("Request Exit Annotation mode.\n", 1);
    KestroClientRequestExitAnnotationMode(session->Handle());
}

void DeleteAllAnnotation(void)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return;
    WriteLog("Request Delete All Annotation.\n", 1);
    KestroClientRequestClearAllAnnotationData(session->Handle());
}

void PaintAnnotation(int screenWidth, int screenHeight, int penWidth, int, int x, int y, int touchType)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return;
    // The library scales by the screen's size.
    if (screenWidth <= 0 || screenHeight <= 0)
        return;
    // Touch type 1 at (100, 50) gives {1, 2, 100.0f, 50.0f}. The point lives on this stack frame,
    // for the length of the call.
    _KestroAnnotationPointData point { 1, AnnotationTouchType(touchType), static_cast<float>(x), static_cast<float>(y) };
    // The colour is logged as the signed number -12888321, since the constant goes through int32_t
    // before it widens to long.
    WriteLogFormat(1, "[Annotation] Paint : (%d,%d),Color is : %ld.\n", x, y, kPaintColor);
    WriteLog("Request Paint Annotation.\n", 1);
    KestroClientRequestAnnotationPenWriteData(session->Handle(), screenWidth, screenHeight, kPaintColor,
                                              static_cast<float>(penWidth), 1, &point);
}

} // extern "C"
