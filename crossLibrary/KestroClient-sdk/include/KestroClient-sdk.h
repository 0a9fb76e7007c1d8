/* Public C interface of the receiver protocol library. */
#ifndef KESTRO_CLIENT_SDK_H
#define KESTRO_CLIENT_SDK_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KESTRO_CLIENT_SDK_BUILD)
/* Keeps these functions exported when the library is built with hidden visibility.
   KestroNetUtils.h, included at the end, defines the same macro only if it is still missing, so
   the two definitions must stay alike. */
#define KESTRO_CLIENT_API __attribute__((visibility("default")))
#else
#define KESTRO_CLIENT_API
#endif

/* Opaque: callers hold only the pointer that KestroClientInit stores through its first argument,
   so the layout can change without rebuilding them. */
typedef struct KestroClientSDK KestroClientSDK;

/* A plain int with a separate enum for its values, as are the types below. This fixes the size in
   the binary interface, but the compiler accepts any int, including values not listed. */
typedef int _KestroClientSDKErrorCode;
/* The numbers are part of the interface and must not be renumbered. They have gaps, so they cannot
   serve as an index. The decoder for PIN-code server replies, for one, is held by its fuzz target
   to 0, 5 and 255. */
enum {
    KESTRO_CLIENT_OK = 0,
    KESTRO_CLIENT_REFUSED = 1, /* as an event: PIN-code server not reachable */
    KESTRO_CLIENT_SHARE_REFUSED_2 = 2,
    KESTRO_CLIENT_SHARE_REFUSED_3 = 3,
    KESTRO_CLIENT_HOST_NOT_RESOLVED = 4,
    KESTRO_CLIENT_CODE_NOT_REGISTERED = 5,
    KESTRO_CLIENT_AUTH_ACCEPTED = 6,
    KESTRO_CLIENT_AUTH_REJECTED = 7,
    KESTRO_CLIENT_SHARE_REFUSED_8 = 8,
    KESTRO_CLIENT_FRAME_NOT_SENT = 9,
    KESTRO_CLIENT_SHARE_REFUSED_10 = 10,
    KESTRO_CLIENT_FAILURE = 255
};

/* Only 3 and 11 have names here; the values are not consecutive. */
typedef int _KestroClientType;
enum { KESTRO_CLIENT_TYPE_PC_ENGINE = 3, KESTRO_CLIENT_TYPE_DEFAULT = 11 };

/* The receiver's authentication mode, passed through as it reports it. */
typedef int _KestroAuthenticateType;
/* Only 0 has a name, so callers must cope with other values. */
enum { KESTRO_AUTH_NONE = 0 };

typedef int _KestroKeyEventCode;
enum { KESTRO_KEY_CODE_1 = 1, KESTRO_KEY_CODE_2 = 2 };

typedef int _KestroClientAudioFormat;
enum { KESTRO_AUDIO_FORMAT_PCM = 1, KESTRO_AUDIO_FORMAT_MP3 = 2 };

/* Codes, not rates in hertz: 48000 Hz is passed as 2. */
typedef int _KestroClientAudioSampleRate;
enum { KESTRO_AUDIO_RATE_44100 = 1, KESTRO_AUDIO_RATE_48000 = 2 };

/* One higher than the types in _KestroTouchEvent: down is 1 here but 0 there, move 2 against 1, up
   3 against 2. Values must be converted, not copied, between the two. */
typedef int _KestroAnnotationTouchType;
enum { KESTRO_ANNOTATION_OTHER = 0, KESTRO_ANNOTATION_DOWN = 1, KESTRO_ANNOTATION_MOVE = 2, KESTRO_ANNOTATION_UP = 3 };

/* 12 one-byte flags from the receiver's answer to the support request. */
typedef struct _KestroSupportFunctions {
    /* Single bytes, so the struct has no padding and a flag is found by its position alone. */
    unsigned char flags[12];
} _KestroSupportFunctions;

/* Integer coordinates, unlike the float ones of annotation points. */
typedef struct _KestroTouchEvent {
    int type; /* 0 down, 1 move, 2 up */
    int id;
    int x;
    int y;
} _KestroTouchEvent;

typedef struct _KestroAnnotationPointData {
    int id;
    int touchType; /* _KestroAnnotationTouchType */
    float x;
    float y;
} _KestroAnnotationPointData;

/* Each text field includes its terminating zero: a name has at most 39 characters, a version or an
   address 19. Only the first ipCount entries of ipList count, from 0 to 5. */
typedef struct _PinCodeReceiverInfo {
    char name[40];
    char version[20];
    char ipList[5][20];
    int ipCount;
} _PinCodeReceiverInfo;

/* Every slot may be null. Text and buffers are valid during the call only. */
typedef struct _KestroClientParameter {
    void* userData;
    /* Room for 39 characters and the terminating zero. */
    char deviceName[40];
    int clientType;

    /* The order of the slots is part of the binary interface: inserting, removing or moving one
       shifts everything after it in programs already built. With 8-byte pointers, clientType ends
       at 52, padding leads to 56, and slot n lies at 56 + 8n; slot 16 is therefore at 184 and
       logLevel, after slot 46, at 432. */
    void (*onConnectReceiverStarted)(void* ctx, const char* ip);                                  /* 0 */
    void (*onConnectReceiverSuccess)(void* ctx, const char* ip);                                  /* 1 */
    void (*onDisconnectFromReceiver)(void* ctx, const char* ip);                                  /* 2 */
    void (*onConnectReceiverReady)(void* ctx, const char* ip);                                    /* 3 */
    void (*onRequestShareScreenSuccess)(void* ctx, const char* ip, int b0, int b1, int b2, int b3); /* 4 */
    void (*onRequestShareScreenFailed)(void* ctx, const char* ip, int code);                      /* 5 */
    void (*onRequestStopShareScreenSuccess)(void* ctx, const char* ip);                           /* 6 */
    void (*onRequestStopShareScreenFailed)(void* ctx, const char* ip, int code);                  /* 7 */
    void (*onRequestStartMirrorBackSuccess)(void* ctx, const char* ip);                           /* 8 */
    void (*onRequestStartMirrorBackFailed)(void* ctx, const char* ip, int code);                  /* 9 */
    void (*onRequestStopMirrorBackSuccess)(void* ctx, const char* ip);                            /* 10 */
    void (*onRequestStopMirrorBackFailed)(void* ctx, const char* ip, int code);                   /* 11 */
    void (*onReceiverRequestStartShareScreen)(void* ctx, const char* ip);                         /* 12 */
    void (*onReceiverRequestStopShareScreen)(void* ctx, const char* ip);                          /* 13 */
    void (*onReceiverRequestStartMirrorBack)(void* ctx, const char* ip);                          /* 14 */
    void (*onReceiverRequestStopMirrorBack)(void* ctx, const char* ip);                           /* 15 */
    /* 16: x in 0..1919 and y in 0..1079 (the receiver's 1920x1080 space; values beyond its edge
       are clamped to it). */
    void (*onServerTouchBack)(void* ctx, const char* ip, int count, _KestroTouchEvent* events);   /* 16 */
    /* The data is binary and may hold zero bytes, so length alone marks its end. A decoder working
       on another thread needs its own copy. */
    void (*onReceivedVideoFrame)(void* ctx, const char* ip, const unsigned char* data, int length, int timestamp); /* 17 */
    void (*onReceivedVideoInfo)(void* ctx, const char* ip, int a, int b, int c);                  /* 18 */
    void (*onReceivedAudioFrame)(void* ctx, const char* ip, const unsigned char* data, int length, int timestamp); /* 19 */
    void (*onReceivedAudioInfo)(void* ctx, const char* ip, int format, int sampleRate, int channels); /* 20 */
    void (*onLostConnection)(void* ctx, const char* ip);                                          /* 21 */
    /* The control channel's callback of the same name carries four values, this one six, so the
       two cannot be connected directly. */
    void (*onServerRequestUpdateFrameRateAndResolution)(void* ctx, const char* ip, int a, int b, int c, int d, int e, int f); /* 22 */
    /* Version comes before name here, while the other found slots (27, 29, 31 and 33) pass name
       before version. All are plain text pointers, so the compiler does not notice a swap. */
    void (*onFoundOnReceiver)(void* ctx, const char* ip, const char* version, const char* name, const char* local); /* 23 */
    /* Look at the code first: the reply decoder must leave ipCount at 0 whenever its code is not
       0. */
    void (*onPinCodeServerResponseReceiverAddress)(void* ctx, _KestroClientSDKErrorCode code, const _PinCodeReceiverInfo* info); /* 24 */
    void (*onServerResponseAuthenticatePasswordResult)(void* ctx, int result);                    /* 25 */
    void (*onServerResponseAuthenticatePinCoeResult)(void* ctx, int result);                      /* 26 */
    void (*onFoundReceiverBy8DigitsPinCode)(void* ctx, const char* ip, const char* name, const char* version, const char* local); /* 27 */
    void (*onFoundNoneByt8DigitsPinCode)(void* ctx);                                              /* 28 */
    void (*onFoundReceiverBy5LocalPinCode)(void* ctx, const char* ip, const char* name, const char* version, const char* local); /* 29 */
    void (*onFoundNoneBy5LocalPinCode)(void* ctx);                                                /* 30 */
    void (*onFoundReceiverBy6LocalPinCode)(void* ctx, const char* ip, const char* name, const char* version, const char* local); /* 31 */
    void (*onFoundNoneBy6LocalPinCode)(void* ctx);                                                /* 32 */
    void (*onFoundReceiverInfoByIp)(void* ctx, const char* ip, const char* name, const char* version, const char* local); /* 33 */
    /* Unlike the other not-found slots, this one names the address, so that an answer can be
       matched to its request. */
    void (*onFoundNoneBytIp)(void* ctx, const char* ip);                                          /* 34 */
    void (*onConnectAnnotationReceiverSuccess)(void* ctx);                                        /* 35 */
    void (*onConnectAnnotationReceiverFailed)(void* ctx, int code);                               /* 36 */
    void (*onAnnotationTouchBeginSuccess)(void* ctx);                                             /* 37 */
    /* The annotation channel reports -1 here, which is not among the library's error codes. */
    void (*onAnnotationTouchBeginFailed)(void* ctx, int code);                                    /* 38 */
    /* With a count of 0 the pointer may be null, so go by the count. */
    void (*onReceiverPenWriteEventData)(void* ctx, long color, float width, int count, _KestroAnnotationPointData* points); /* 39 */
    void (*onReceivedPenEraserEventData)(void* ctx, float width, int count, _KestroAnnotationPointData* points); /* 40 */
    void (*onStartAnnotationSuccess)(void* ctx);                                                  /* 41 */
    void (*onStartAnnotationFailed)(void* ctx, int code);                                         /* 42 */
    /* The two reserved slots hold their places; without them logCallback and slot 46 would move. */
    void (*onReserved1)(void* ctx);                                                               /* 43 */
    void (*onReserved2)(void* ctx);                                                               /* 44 */
    /* The only slot without a ctx, so a handler has to reach its own state some other way. The
       text may contain percent signs and must not be used as a format. */
    void (*logCallback)(int level, const char* text);                                             /* 45 */
    void (*onServerResponseAuthorizeResult)(void* ctx, int result);                               /* 46 */

    int logLevel;
    int clientSdkType;
} _KestroClientParameter;

/* Connection and settings */
KESTRO_CLIENT_API int KestroClientInit(KestroClientSDK** out, const _KestroClientParameter* p);
KESTRO_CLIENT_API int KestroClientConnect(KestroClientSDK* h, const char* localIp, const char* remoteIp);
KESTRO_CLIENT_API int KestroClientDisconnect(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientUpdateDeviceName(KestroClientSDK* h, const char* name);
KESTRO_CLIENT_API int KestroClientUpdateDisplaySize(KestroClientSDK* h, int width, int height);
/* Gives a pointer to the mode, not the mode. Compare the value behind it: as KESTRO_AUTH_NONE is
   0, comparing the pointer itself would compile but test for null. */
KESTRO_CLIENT_API const _KestroAuthenticateType* KestroClientGetReceiverAuthenticateType(KestroClientSDK* h);
KESTRO_CLIENT_API const _KestroSupportFunctions* KestroClientGetSupportFunctions(KestroClientSDK* h);

/* Discovery and lookups */
KESTRO_CLIENT_API int KestroClientStartQueryServers(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientStopQueryServers(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestGetReceiverInfo(KestroClientSDK* h, const char* ip);
KESTRO_CLIENT_API int KestroClientRequestGetReceiverAddressBy8DigitsPinCode(KestroClientSDK* h, const char* code);
/* Text rather than a number, because 5-character codes also use letters ('A' has the value 10) and
   a leading 0 is part of the code. */
KESTRO_CLIENT_API int KestroClientRequestGetReceiverAddressBy5LocalPinCode(KestroClientSDK* h, const char* code);
/* Case matters in 6-character codes: in their alphabet 'A' has the value 8 and 'a' the value 25,
   so the input must not be converted to upper case. */
KESTRO_CLIENT_API int KestroClientRequestGetReceiverAddressBy6LocalPinCode(KestroClientSDK* h, const char* code);
/* The only lookup that is told which server to ask. */
KESTRO_CLIENT_API int KestroClientRequestGetReceiverAddressBy6DigitsPinCode(KestroClientSDK* h, const char* serverHost, int serverPort, const char* code);

/* Authentication */
KESTRO_CLIENT_API int KestroClientRequestAuthenticate(KestroClientSDK* h, const char* password);
KESTRO_CLIENT_API int KestroClientRequestAuthenticatePinCode(KestroClientSDK* h, const char* pin);
KESTRO_CLIENT_API int KestroClientRequestCancelAuthorizeWaiting(KestroClientSDK* h);

/* Sharing */
KESTRO_CLIENT_API int KestroClientRequestStartShareScreen(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestStopShareScreen(KestroClientSDK* h);
/* Takes char data where the receiving slots give unsigned char, so passing a received frame on
   needs a cast. */
KESTRO_CLIENT_API int KestroClientSendShareScreenVideoFrame(KestroClientSDK* h, const char* data, int length, int timestamp);
KESTRO_CLIENT_API int KestroClientSendShareScreenVideoInfo(KestroClientSDK* h, int codec);
KESTRO_CLIENT_API int KestroClientSendShareScreenAudioFrame(KestroClientSDK* h, const char* data, int length, int timestamp);
/* Takes the codes above: 44100 Hz PCM in stereo is format 1, rate 1, channels 2. */
KESTRO_CLIENT_API int KestroClientSendShareScreenAudioInfo(KestroClientSDK* h, _KestroClientAudioFormat format, _KestroClientAudioSampleRate rate, int channels);

/* Mirror-back */
KESTRO_CLIENT_API int KestroClientRequestStartMirrorBack(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestStopMirrorBack(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestStartMirrorBackAudio(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestStopMirrorBackAudio(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestRefreshMirrorBackScreen(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestRestartMirrorBackEncoder(KestroClientSDK* h);
/* The rectangle comes with each call, so a window that moved or changed size needs no separate
   notice. The events are only read. */
KESTRO_CLIENT_API int KestroClientMirrorBackTouch(KestroClientSDK* h, int left, int top, int width, int height, int count, const _KestroTouchEvent* events);

/* Bring-your-own-meeting and keys */
KESTRO_CLIENT_API int KestroClientRequestStartByom(KestroClientSDK* h, int a, int b, int c, int d, int e, int f);
KESTRO_CLIENT_API int KestroClientRequestStopByom(KestroClientSDK* h);
/* The parameter is an int to the compiler, so a wrong code is not caught when building. */
KESTRO_CLIENT_API int KestroClientRequestKeyEvent(KestroClientSDK* h, _KestroKeyEventCode code);
KESTRO_CLIENT_API int KestroClientRequestLongPress(KestroClientSDK* h);

/* Annotation */
KESTRO_CLIENT_API int KestroClientRequestEnterAnnotationMode(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestExitAnnotationMode(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestClearAllAnnotationData(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestConnectAnnotationReceiver(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestDisconnectAnnotationReceiver(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestStartAnnotation(KestroClientSDK* h);
KESTRO_CLIENT_API int KestroClientRequestEndAnnotation(KestroClientSDK* h);
/* The annotation port has to be connected first: AnnotationChannel drops a message silently when
   it has no socket. It encodes the points into a buffer of its own before sending. */
KESTRO_CLIENT_API int KestroClientRequestAnnotationPenWriteData(KestroClientSDK* h, int screenWidth, int screenHeight, long color, float penWidth, int count, _KestroAnnotationPointData* points);
/* Same order as the pen call but without a color, so the width moves up one place. */
KESTRO_CLIENT_API int KestroClientRequestAnnotationPenEraserData(KestroClientSDK* h, int screenWidth, int screenHeight, float eraserWidth, int count, _KestroAnnotationPointData* points);

#ifdef __cplusplus
}
#endif

#include "KestroNetUtils.h"

#endif
