/*
 * Joins a C-style engine to Qt. Outgoing calls pass through thin members to global engine
 * functions; incoming events land in static callbacks, which find the one object through
 * g_sdkDealer, turn their data into Qt values and emit a signal. instance() creates that object,
 * and Init fills the callback table before InitShareScreen hands it to the engine. A few signals
 * return to handlers connected here, which answer the engine's request with another engine call.
 */
#include "SDKDealer.h"

#include "AppGlobals.h"
#include "DebugLog.h"

#include <QDebug>

#include <cstring>

SDKDealer* g_sdkDealer = nullptr;

namespace {

EngineCallbackTable g_engineCallbacks;
bool g_loopBackHandlersConnected = false;

// A null text becomes a null QString. fromUtf8 copies, so the result does not depend on the
// engine's buffer.
QString Text(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// One 20-byte address field: the text up to its NUL.
QString Field(const char (&field)[20])
{
    // strnlen stops at 20, so a field filled to its last byte without a NUL is read whole and not
    // past its end.
    return QString::fromUtf8(field, static_cast<int>(strnlen(field, sizeof field)));
}

// The engine's count is held to the ten slots: 12 gives ten entries, and 0 or a negative count
// gives an empty list.
QStringList Fields(const char (&fields)[10][20], int count)
{
    QStringList list;
    for (int i = 0; i < count && i < 10; ++i)
        list.append(Field(fields[i]));
    return list;
}

} // namespace

// Host and port are read when the first call runs Init, so they must be set by then; a later
// change reaches the engine through Reinit.
SDKDealer* SDKDealer::instance()
{
    if (!g_sdkDealer) {
        // Stored before Init, so an event raised during Init finds the object.
        g_sdkDealer = new SDKDealer;
        g_sdkDealer->Init();
    }
    return g_sdkDealer;
}

SDKDealer::~SDKDealer() = default;

// The table has to be filled before InitShareScreen receives it. Init may run again: the table is
// rebuilt, and name, host and port are read afresh.
void SDKDealer::Init()
{
    ::ChangeEncodeMode(2);
    RegisterEngineCallbacks();

    QString name = GetCurrentUserName();
    if (name.contains(QLatin1Char('\\')))
        name = name.split(QLatin1Char('\\'), Qt::KeepEmptyParts).last();
    // A named array, because InitShareScreen gets a pointer into it that must stay valid during
    // the call. The logged size counts UTF-8 bytes: a name of two common Chinese characters shows
    // 6.
    const QByteArray nameBytes = name.toUtf8();
    qDebug() << "Name size is : " << nameBytes.size();

    const QByteArray host = g_remoteServiceHost.toUtf8();
    ::InitShareScreen(g_engineCallbacks, host.constData(), g_remoteServicePort, nameBytes.constData());
}

// Keeps the object, so signal connections made to it elsewhere stay in place.
void SDKDealer::Reinit()
{
    Init();
}

void SDKDealer::RegisterEngineCallbacks()
{
    EngineCallbackTable& t = g_engineCallbacks;
    // Zeroed first, so an entry that is not assigned below is null.
    std::memset(&t, 0, sizeof t);
    t.OnClientDisconnect = &SDKDealer::OnClientDisconnect;
    t.OnClientLostSignal = &SDKDealer::OnClientLostSignal;
    t.OnClientConnectStatus = &SDKDealer::OnClientConnectStatus;
    t.OnClientStartShareScreenStatus = &SDKDealer::OnClientStartShareScreenStatus;
    t.OnClientStopShareScreenStatus = &SDKDealer::OnClientStopShareScreenStatus;
    t.OnRequestStartMirrorWindow = &SDKDealer::OnRequestStartMirrorWindow;
    t.OnClientStartMirrorbackStatus = &SDKDealer::OnClientStartMirrorbackStatus;
    t.OnClientStopMirrorbackStatus = &SDKDealer::OnClientStopMirrorbackStatus;
    t.OnClientGetReceiverInfo = &SDKDealer::OnClientGetReceiverInfo;
    t.OnClientNeedPassword = &SDKDealer::OnClientNeedPassword;
    t.OnClientAuthenticatePasswordResult = &SDKDealer::OnClientAuthenticatePasswordResult;
    t.OnClientFindOneDevice = &SDKDealer::OnClientFindOneDevice;
    t.OnServerRequestStartMirrorWindow = &SDKDealer::OnServerRequestStartMirrorWindow;
    t.OnServerRequestStopMirrorWindow = &SDKDealer::OnServerRequestStopMirrorWindow;
    t.OnLocalIPChangeStatus = &SDKDealer::OnLocalIPChangeStatus;
    t.OnClientShareScreenAuthorizeStatus = &SDKDealer::OnClientShareScreenAuthorizeStatus;
    t.OnRequestClientWaitForAuthorizing = &SDKDealer::OnRequestClientWaitForAuthorizing;
    t.OnUIUpdateWindowSizeChange = &SDKDealer::OnUIUpdateWindowSizeChange;
    t.OnUIRequestStopWindowCapture = &SDKDealer::OnUIRequestStopWindowCapture;
    t.OnUIRequestResetScreenCapture = &SDKDealer::OnUIRequestResetScreenCapture;
    t.OnAnnotationConnectResult = &SDKDealer::OnAnnotationConnectResult;
    t.OnAnnotationStartResult = &SDKDealer::OnAnnotationStartResult;
    t.OnAnnotationTouchBeginResult = &SDKDealer::OnAnnotationTouchBeginResult;
    t.OnAnnotationPenWrite = &SDKDealer::OnAnnotationPenWrite;
    t.OnAnnotationPenEraser = &SDKDealer::OnAnnotationPenEraser;
    t.OnServerRequestUpdateMirrorParameter = &SDKDealer::OnServerRequestUpdateMirrorParameter;

    ::SetLogLevel("Kestro", 3);

    DesignerCallbackTable designer;
    std::memset(&designer, 0, sizeof designer);
    designer.OnLogText = &SDKDealer::OnLogText;
    ::SetDesignerCallback(designer);

    // Once only: a Reinit must not make one loop-back event cause two engine calls.
    if (g_loopBackHandlersConnected)
        return;
    g_loopBackHandlersConnected = true;
    // With this object as context, an event raised on another thread is queued, and the engine
    // call runs on the object's own thread instead of inside the callback. Raised on the same
    // thread, it runs at once, within the callback.
    connect(this, &SDKDealer::UIUpdateWindowSizeChangeSignal, this, [] { ::UIUpdateSharingWindowSize(); });
    connect(this, &SDKDealer::UIRequestStopWindowCaptureSignal, this, [] { ::UIStopMirroringWindow(); });
    // The status is only logged; the capture is updated whatever its value.
    connect(this, &SDKDealer::UIRequestResetScreenCaptureSignal, this, [](int status) {
        qDebug() << "[Intel] Status is :" << status;
        ::UIUpdateCapture();
    });
    // The signal and the engine function order the same five ints differently, and the compiler
    // cannot notice a swap. Width 1920, height 1080, frame 30, gop 60 and bitRate 4000 go out as
    // 30, 4000, 60, 1920, 1080.
    connect(this, &SDKDealer::ServerRequestUpdateMirrorParameterSignal, this,
            [](int width, int height, int frame, int gop, int bitRate) {
                qDebug() << "[UI] Server Request Update Mirror Parameter";
                ::ChangeShareScreenEncoderParameter(frame, bitRate, gop, width, height);
            });
}

// An id that is too wide gives 0 and is not shortened: 0x100000001 becomes 0, not 1, which could
// be another window's id.
HWND SDKDealer::ToEngineHandle(WId window)
{
    // X11 ids are 29 bits wide; anything larger is no window the engine can use.
    if (window > 0xFFFFFFFFu)
        return 0;
    return static_cast<HWND>(window);
}

// This and the three connects below differ only in the mode constant. The returned bool is the
// engine's immediate answer; the result of the attempt is reported through OnClientConnectStatus.
bool SDKDealer::ConnectByIp(const QByteArray& address)
{
    return ::ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, address.constData());
}

bool SDKDealer::ConnectByPinCode6(const QByteArray& code)
{
    return ::ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_SERVER_PIN6, code.constData());
}

bool SDKDealer::ConnectByPinCode8(const QByteArray& code)
{
    return ::ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_PIN8, code.constData());
}

// Also used for six-character codes, so only the mode constant separates it from
// ConnectByPinCode6.
bool SDKDealer::ConnectByMixedPinCode6(const QByteArray& code)
{
    return ::ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_LOCAL_CODE6, code.constData());
}

// The leading :: is essential here and in the other members named like their engine function:
// without it the name would find the member itself, not the engine's function.
void SDKDealer::DisconnectShareScreenReceiver()
{
    ::DisconnectShareScreenReceiver();
}

void SDKDealer::SendAuthenticatePassword(const QString& password)
{
    const QByteArray bytes = password.toUtf8();
    ::SendAuthenticatePassword(bytes.constData());
}

void SDKDealer::StartSearchDevices()
{
    ::StartSearchDevices();
}

void SDKDealer::StopSearchDevices()
{
    ::StopSearchDevices();
}

void SDKDealer::StartShareScreen(int shareType, int window)
{
    ::StartShareScreen(shareType, static_cast<HWND>(window), -1, -1, -1, -1, -1);
}

void SDKDealer::StopShareScreen()
{
    ::StopShareScreen();
}

void SDKDealer::StartMirrorback(WId view)
{
    ::StartMirrorback(ToEngineHandle(view));
}

void SDKDealer::StopMirrorback()
{
    ::StopMirrorback();
}

void SDKDealer::EnableAudio(bool on)
{
    ::EnableAudio(on);
}

void SDKDealer::ChangeShareObject(int shareType, int window)
{
    ::ChangeShareObject(shareType, static_cast<HWND>(window));
}

uint64_t SDKDealer::GetReceiverSupportAfterConnected()
{
    return ::GetReceiverSupportAfterConnected();
}

void SDKDealer::RequestCancelAuthorizeWaiting()
{
    ::RequestCancelAuthorizeWaiting();
}

// The array belongs to the caller and needs room for the given maximum of entries.
int SDKDealer::GetWindowsInfo(WindowInfo* windows, int maximum)
{
    return ::GetWindowsInfo(windows, maximum);
}

// Each callback converts its texts into QString values and emits; nothing the engine owns is
// used after it returns.

void SDKDealer::OnClientDisconnect(const char* ip)
{
    // The null test, repeated in each callback that emits, drops events that come before
    // instance() has stored the object.
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ClientDisconnectSignal(Text(ip));
}

void SDKDealer::OnClientLostSignal(const char* ip)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ClientLostSignalSignal(Text(ip));
}

void SDKDealer::OnClientConnectStatus(const char* ip, bool ok, int code)
{
    if (SDKDealer* dealer = g_sdkDealer) {
        DebugLog(QStringLiteral("Emit Connect Result."));
        emit dealer->ClientConnectStatusSignal(Text(ip), ok, code);
    }
}

// One report becomes one of three signals. Success emits the status signal with true; code 10 asks
// for a password and carries no address; any other code goes out as a refusal together with that
// code.
void SDKDealer::OnClientStartShareScreenStatus(const char* ip, bool ok, int code)
{
    SDKDealer* dealer = g_sdkDealer;
    if (!dealer)
        return;
    if (ok) {
        DebugLog(QStringLiteral("[SDK] Start Emit Mirror Status"));
        emit dealer->ClientStartShareScreenStatusSignal(Text(ip), true);
    } else if (code == 10) {
        DebugLog(QStringLiteral("[SDK] Request Start Comfir Password."));
        emit dealer->ClientShareScreenRequestAuthPasswordSignal();
    } else {
        emit dealer->ClientStartShareScreenRefusedSignal(Text(ip), code);
    }
}

void SDKDealer::OnClientStopShareScreenStatus(const char* ip, bool ok)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ClientStopShareScreenStatusSignal(Text(ip), ok);
}

// Passes on only that a request came: the arguments are dropped and receivers get empty values.
void SDKDealer::OnRequestStartMirrorWindow(const char*, HWND, int)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->RequestStartMirrorWindowSignal(QString(), nullptr, 0);
}

// The engine's code is dropped. On ok false, MainwindowPresenter takes the view as released.
void SDKDealer::OnClientStartMirrorbackStatus(const char* ip, bool ok, int)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ClientStartMirrorbackStatusSignal(Text(ip), ok);
}

// MainwindowPresenter takes the view as released whatever the value of ok.
void SDKDealer::OnClientStopMirrorbackStatus(const char* ip, bool ok, int)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ClientStopMirrorbackStatusSignal(Text(ip), ok);
}

void SDKDealer::OnClientGetReceiverInfo(const char* ip, const char* name, const char* version)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ClientGetReceiverInfoSignal(Text(ip), Text(name), Text(version));
}

void SDKDealer::OnClientNeedPassword(const char* ip)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ClientNeedPasswordSignal(Text(ip));
}

void SDKDealer::OnClientAuthenticatePasswordResult(const char* ip, bool ok)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ClientAuthenticatePasswordResultSignal(Text(ip), ok);
}

void SDKDealer::OnClientFindOneDevice(const char* ip, const char* version, const char* name)
{
    // The engine hands the version before the name.
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ClientFindOneDevice(Text(ip), Text(name), Text(version));
}

void SDKDealer::OnServerRequestStartMirrorWindow()
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ServerRequestStartMirrorWindowSignal();
}

void SDKDealer::OnServerRequestStopMirrorWindow()
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ServerRequestStopMirrorWindowSignal();
}

void SDKDealer::OnLocalIPChangeStatus(const LocalIPChangeList* changes)
{
    SDKDealer* dealer = g_sdkDealer;
    if (!dealer || !changes)
        return;
    // Both lists are built before the signal goes out, so receivers hold copies and not pointers
    // into the engine's struct.
    emit dealer->LocalIPChangeStatus(Fields(changes->added, changes->addedCount),
                                     Fields(changes->removed, changes->removedCount));
}

void SDKDealer::OnClientShareScreenAuthorizeStatus(const char* ip, bool granted)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ClientShareScreenAuthorizeStatusSignal(Text(ip), granted);
}

void SDKDealer::OnRequestClientWaitForAuthorizing(const char* ip, bool waiting)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->RequestClientWaitForAuthorizing(Text(ip), waiting);
}

// Returns to the engine through the handler connected in RegisterEngineCallbacks, as do the next
// two callbacks and the mirror parameter update.
void SDKDealer::OnUIUpdateWindowSizeChange()
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->UIUpdateWindowSizeChangeSignal();
}

void SDKDealer::OnUIRequestStopWindowCapture()
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->UIRequestStopWindowCaptureSignal();
}

void SDKDealer::OnUIRequestResetScreenCapture(int status)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->UIRequestResetScreenCaptureSignal(status);
}

// Annotation events are accepted and ignored; these functions keep their table entries from being
// null.
void SDKDealer::OnAnnotationConnectResult(bool, int) {}
void SDKDealer::OnAnnotationStartResult(bool) {}
void SDKDealer::OnAnnotationTouchBeginResult(bool, int) {}
void SDKDealer::OnAnnotationPenWrite(long, float, int, int) {}
void SDKDealer::OnAnnotationPenEraser(float, int) {}

void SDKDealer::OnServerRequestUpdateMirrorParameter(int width, int height, int frame, int gop, int bitRate)
{
    if (SDKDealer* dealer = g_sdkDealer)
        emit dealer->ServerRequestUpdateMirrorParameterSignal(width, height, frame, gop, bitRate);
}

// Cuts everything after the marker, so not even the password's length shows: "in pas auth : 1234"
// becomes "in pas auth : ***". Text before the marker is kept, and a line without it passes
// unchanged. The match is exact, so the marker has to follow the engine's wording.
QString SDKDealer::MaskSecrets(const QString& line)
{
    // The engine logs the receiver password it sends; test mode must not show it.
    static const QLatin1String kPasswordMarker("in pas auth : ");
    const int at = line.indexOf(kPasswordMarker);
    if (at < 0)
        return line;
    return line.left(at + kPasswordMarker.size()) + QLatin1String("***");
}

// The fallback line is compared before the log switch is read, so the signal goes out with logging
// off as well. strcmp wants the whole line to be equal; a longer line containing the text does not
// count.
void SDKDealer::OnLogText(const char* line)
{
    // The engine tells of this fallback in its log only.
    if (line && std::strcmp(line, RIVECAST_EXTENDED_FALLBACK_LOG) == 0)
        if (SDKDealer* dealer = g_sdkDealer)
            emit dealer->ExtendedScreenUnavailableSignal();
    // Tested before the text is converted and masked, which spares that work for each engine line
    // while logging is off.
    if (!g_logEnabled)
        return;
    DebugLog(MaskSecrets(Text(line)));
}
