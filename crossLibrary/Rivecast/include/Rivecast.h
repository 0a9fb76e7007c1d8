/* Public C interface of the casting engine. Every function is meant for one host thread;
 * events come back through the callback tables on engine and protocol threads. */
#ifndef RIVECAST_H
#define RIVECAST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#include <uchar.h>
#endif

#if defined(RIVECAST_BUILD)
/* Default visibility keeps the exports reachable from outside the library even when it is built
   with hidden symbols. A host that includes this header without RIVECAST_BUILD gets plain
   declarations. */
#define RIVECAST_API __attribute__((visibility("default")))
#else
#define RIVECAST_API
#endif

/* Window and icon handles are X11 ids, which fit in 32 bits. */
#ifndef RIVECAST_HANDLES_DEFINED
#define RIVECAST_HANDLES_DEFINED
/* A header that declares these same types can define RIVECAST_HANDLES_DEFINED first, and this
   block then steps aside instead of clashing. Its types must have the same sizes, or the layout
   checks at the end of this header fail in C++. */
typedef uint32_t HWND;
typedef uint32_t HICON;
typedef struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;
#endif

/* ConnectMode: how ConnectShareScreenReceiver reads its text. */
enum {
    /* The values cross the interface as a plain int, so renumbering them would change what an
       already built host asks for. */
    RIVECAST_CONNECT_BY_IP = 0,
    RIVECAST_CONNECT_BY_SERVER_PIN6 = 1,
    RIVECAST_CONNECT_BY_PIN8 = 2,
    RIVECAST_CONNECT_BY_LOCAL_CODE5 = 3,
    RIVECAST_CONNECT_BY_LOCAL_CODE6 = 4
};

/* The characters a RIVECAST_CONNECT_BY_LOCAL_CODE6 code may hold, as the receivers show them. */
#define RIVECAST_MIXED_CODE_ALPHABET "23456789ACEFHJKLMNPRTVWXYabdefghjkmnqrtuy"

/* ShareType: what StartShareScreen and ChangeShareObject share. */
typedef enum ShareType { RIVECAST_SHARE_PRIMARY = 0, RIVECAST_SHARE_EXTENDED = 1, RIVECAST_SHARE_WINDOW = 2 } ShareType;

/* ClientStatus bits of GetClientStatus. */
enum {
    /* Each flag sits in its own hex digit, so states combine without overlap: connected and
       sharing reads 0x11, connected with mirrorback 0x101. Test single bits rather than comparing
       the whole value. */
    RIVECAST_STATUS_CONNECTED = 0x1,
    RIVECAST_STATUS_SHARING = 0x10,
    RIVECAST_STATUS_MIRRORBACK = 0x100
};

/* One shareable top-level window: 520 bytes. */
typedef struct WindowInfo {
    HWND window;
    /* The terminator takes one of the 256 units, leaving 255 for text, and a character outside the
       basic plane uses two of them. The array fills bytes 4 to 515, which puts icon at 516 with no
       padding. */
    char16_t title[256]; /* UTF-16, NUL-terminated */
    HICON icon;          /* the window itself when it has an icon (_NET_WM_ICON), else 0 */
} WindowInfo;

/* The receiver of the last lookup. The version field holds at most 31 characters. */
typedef struct ConnectedDeviceInfo {
    /* GetConnectedDeviceName cuts each text to its field and always terminates it, so a name keeps
       at most 255 bytes. */
    char name[256];
    char ip[32];
    char version[32];
} ConnectedDeviceInfo;

/* One network adapter: 280 bytes. */
typedef struct NetCardInfo {
    /* A dotted IPv4 address needs at most 15 characters and a terminator, so it fits with room to
       spare. */
    char ip[20];
    char description[260];
} NetCardInfo;

/* Argument of OnLocalIPChangeStatus: 408 bytes. */
typedef struct LocalIPChangeList {
    /* Ten rows of 20 bytes take 200 bytes, so addedCount lies at 200, removed at 204 and
       removedCount at 404. Changing the number or width of the rows moves everything behind them
       and breaks the layout check. */
    char added[10][20];
    int32_t addedCount;
    char removed[10][20];
    int32_t removedCount;
} LocalIPChangeList;

/* Session events. Every slot may be null; texts are valid during the call only. The pen colour
 * of slot 29 is a C long, as in the protocol library's interface (8 bytes on 64-bit Linux). */
typedef struct EngineCallbackTable {
    /* The position of a slot is its contract, because the host fills the table and passes it by
       value. Slot n lies n pointers from the start, for example slot 16 at byte 128 on 64-bit
       Linux, so inserting or reordering slots would send events to the wrong function in a host
       built earlier. */
    void (*OnClientDisconnect)(const char* ip);                                           /* 0 */
    void (*OnClientLostSignal)(const char* ip);                                           /* 1 */
    void (*OnClientConnectStatus)(const char* ip, bool ok, int code);                     /* 2 */
    void (*OnClientStartShareScreenStatus)(const char* ip, bool ok, int code);            /* 3 */
    void (*OnClientStopShareScreenStatus)(const char* ip, bool ok);                       /* 4 */
    void (*OnRequestStartMirrorWindow)(const char* ip, HWND window, int code);            /* 5 */
    void (*OnClientStartMirrorbackStatus)(const char* ip, bool ok, int code);             /* 6 */
    void (*OnClientStopMirrorbackStatus)(const char* ip, bool ok, int code);              /* 7 */
    void (*OnClientStartByomStatus)(const char* ip, bool ok, int code);                   /* 8 */
    void (*OnClientStopByomStatus)(const char* ip, bool ok, int code);                    /* 9 */
    void (*OnClientGetReceiverInfo)(const char* ip, const char* name, const char* version); /* 10 */
    void (*OnClientNeedPassword)(const char* ip);                                         /* 11 */
    void (*OnClientAuthenticatePasswordResult)(const char* ip, bool ok);                  /* 12 */
    /* Version comes before name here, while OnClientGetReceiverInfo has name before version. All
       are plain char pointers, so the compiler does not notice a swap. */
    void (*OnClientFindOneDevice)(const char* ip, const char* version, const char* name); /* 13 */
    void (*OnServerRequestStartMirrorWindow)(void);                                       /* 14 */
    void (*OnServerRequestStopMirrorWindow)(void);                                        /* 15 */
    void (*OnLocalIPChangeStatus)(const LocalIPChangeList* changes);                      /* 16 */
    void (*OnClientShareScreenAuthorizeStatus)(const char* ip, bool granted);             /* 17 */
    void (*OnRequestClientWaitForAuthorizing)(const char* ip, bool waiting);              /* 18 */
    void (*OnByomVideoFrame)(const char* ip, const unsigned char* data, int length, int timestamp); /* 19 */
    void (*OnByomVideoInfo)(const char* ip, int a, int b, int c);                         /* 20 */
    void (*OnByomAudioFrame)(const char* ip, const unsigned char* data, int length, int timestamp); /* 21 */
    void (*OnByomAudioInfo)(const char* ip, int format, int sampleRate, int channels);    /* 22 */
    void (*OnUIUpdateWindowSizeChange)(void);                                             /* 23 */
    void (*OnUIRequestStopWindowCapture)(void);                                           /* 24 */
    void (*OnUIRequestResetScreenCapture)(int status);                                    /* 25 */
    void (*OnAnnotationConnectResult)(bool ok, int code);                                 /* 26 */
    void (*OnAnnotationStartResult)(bool ok);                                             /* 27 */
    void (*OnAnnotationTouchBeginResult)(bool ok, int code);                              /* 28 */
    void (*OnAnnotationPenWrite)(long penColor, float penWidth, int pointCount, int touchKind); /* 29 */
    void (*OnAnnotationPenEraser)(float eraserWidth, int pointCount);                     /* 30 */
    /* The layout checks name this slot as the last one; a slot added behind it needs both the size
       and the offset check changed. */
    void (*OnServerRequestUpdateMirrorParameter)(int, int, int, int, int);                /* 31 */
} EngineCallbackTable;

/* Designer hooks; only OnLogText (slot 5) is called, with every line the level filter admits. */
typedef struct DesignerCallbackTable {
    /* The five reserved slots hold OnLogText at its place, 40 bytes in with 8-byte pointers. */
    void (*Reserved0)(void);
    void (*Reserved1)(void);
    void (*Reserved2)(void);
    void (*Reserved3)(void);
    void (*Reserved4)(void);
    void (*OnLogText)(const char* line);
} DesignerCallbackTable;

/* The log line (level 1) of an extended share that found no second display and shares the
   primary screen instead: the host may tell the user. */
#define RIVECAST_EXTENDED_FALLBACK_LOG "[Virtual Screen] No Extend Screen,Share Primary.\n"

/* Returns the mode that was stored, which can differ from the argument: 7 comes back as 3, while
   -1 stays -1. */
RIVECAST_API int ChangeEncodeMode(int mode);
/* The tag has no effect; one level applies to the whole engine. */
RIVECAST_API void SetLogLevel(const char* tag, int level);
/* The path matters only when switching on. To move to another file, switch off first, because a
   second open while one is active returns -2. */
RIVECAST_API int SetLogStatus(bool on, const char* path);
/* The first table is kept for the life of the process, and a later call does not replace it. */
RIVECAST_API void SetDesignerCallback(DesignerCallbackTable table);
/* Both texts may be null. The call puts the audio settings back to their defaults, so
   SetAudioSenderConfiguration has to come after it. Its callback table is kept only the first
   time. */
RIVECAST_API void InitShareScreen(EngineCallbackTable table, const char* pinServerHost, int pinServerPort, const char* clientName);
RIVECAST_API void UninitShareScreen(void);
/* The text is a constant inside the library, so the host must not free or change it. */
RIVECAST_API const char* GetSDKVersion(void);
RIVECAST_API void SetAudioSenderConfiguration(int audioFormat, int sampleRateFlag, int channels);
RIVECAST_API bool ChangeClientName(const char* name);
RIVECAST_API unsigned GetClientStatus(void);
/* On false the record is left untouched, so the host should read it only after true. */
RIVECAST_API bool GetConnectedDeviceName(ConnectedDeviceInfo* out);
/* Zero is also the answer when there is no session, so it does not prove that a receiver lacks
   every feature. */
RIVECAST_API uint64_t GetReceiverSupportAfterConnected(void);
/* The result is the number of records written, never more than max. A null array or a max below 1
   gives 0, so the call cannot be used to ask for the needed size. */
RIVECAST_API int GetNetCardInfo(NetCardInfo* out, int max);
RIVECAST_API int GetWindowsInfo(WindowInfo* out, int max);
RIVECAST_API void StartSearchDevices(void);
RIVECAST_API void StopSearchDevices(void);
RIVECAST_API bool ConnectShareScreenReceiver(int connectMode, const char* text);
RIVECAST_API void SendAuthenticatePassword(const char* password);
RIVECAST_API void RequestCancelAuthorizeWaiting(void);
/* Ends a running share or mirrorback before it disconnects, so the host need not stop them itself. */
RIVECAST_API void DisconnectShareScreenReceiver(void);
RIVECAST_API void EnableAudio(bool on);
RIVECAST_API void StartShareScreen(int shareType, HWND window, int frameRate, int bitRate, int gop, int width, int height);
RIVECAST_API void StopShareScreen(void);
RIVECAST_API void ChangeShareObject(int shareType, HWND window);
RIVECAST_API void ChangeShareScreenEncoderParameter(int frameRate, int bitRate, int gop, int width, int height);
RIVECAST_API void PlayOrPauseMirror(bool play);
RIVECAST_API void CheckIfCloseVirtualScreen(void);
RIVECAST_API void UIUpdateCapture(void);
RIVECAST_API void UIUpdateSharingWindowSize(void);
RIVECAST_API void UIStopMirroringWindow(void);
RIVECAST_API void StartMirrorback(HWND view);
RIVECAST_API void StopMirrorback(void);
RIVECAST_API void RefreshReceiver(void);
RIVECAST_API void SendMirrorbackTouchData(int x, int y, int viewWidth, int viewHeight, int eventType, int count);
RIVECAST_API int SendKeycodeToServer(int keyCode);
RIVECAST_API void RequestStartByom(int a1, int a2, int a3, int a4, int a5, int a6);
RIVECAST_API void RequestStopByom(void);
RIVECAST_API void StartAnnotation(void);
RIVECAST_API void StopAnnotation(void);
RIVECAST_API void EnterAnnotationMode(void);
RIVECAST_API void ExitAnnotationMode(void);
RIVECAST_API void DeleteAllAnnotation(void);
RIVECAST_API void PaintAnnotation(int screenWidth, int screenHeight, int penWidth, int pointCount, int x, int y, int touchType);
RIVECAST_API bool ThumbWindowRegist(HWND source, HWND destination, HWND placement, RECT destRect);
RIVECAST_API bool ThumbWindowUnRegist(HWND source);
RIVECAST_API int ThumbWindowClear(void);

#ifdef __cplusplus
}
#endif

/* Layouts the host and the engine share. Pointer-free records are fixed byte for byte. */
#ifdef __cplusplus
static_assert(sizeof(WindowInfo) == 520, "WindowInfo layout");
/* The handle takes 4 bytes and the title 512, which gives 4 + 512 + 4 = 520. */
static_assert(offsetof(WindowInfo, title) == 4 && offsetof(WindowInfo, icon) == 516, "WindowInfo layout");
static_assert(sizeof(ConnectedDeviceInfo) == 320 && offsetof(ConnectedDeviceInfo, ip) == 256 &&
                  offsetof(ConnectedDeviceInfo, version) == 288, "ConnectedDeviceInfo layout");
static_assert(sizeof(NetCardInfo) == 280 && offsetof(NetCardInfo, description) == 20, "NetCardInfo layout");
static_assert(sizeof(LocalIPChangeList) == 408 && offsetof(LocalIPChangeList, addedCount) == 200 &&
                  offsetof(LocalIPChangeList, removed) == 204 && offsetof(LocalIPChangeList, removedCount) == 404,
              "LocalIPChangeList layout");
/* Counted in pointers rather than bytes, so the check holds for 4-byte and 8-byte pointers alike. */
static_assert(sizeof(EngineCallbackTable) == 32 * sizeof(void*), "EngineCallbackTable layout");
static_assert(offsetof(EngineCallbackTable, OnServerRequestUpdateMirrorParameter) == 31 * sizeof(void*),
              "EngineCallbackTable layout");
static_assert(sizeof(DesignerCallbackTable) == 6 * sizeof(void*) &&
                  offsetof(DesignerCallbackTable, OnLogText) == 5 * sizeof(void*), "DesignerCallbackTable layout");
static_assert(sizeof(RECT) == 16, "RECT layout");
#endif

#endif
