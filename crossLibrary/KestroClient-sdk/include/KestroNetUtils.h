/* Byte, time and socket helpers exported by the protocol library. */
#ifndef KESTRO_NET_UTILS_H
#define KESTRO_NET_UTILS_H

#ifdef __cplusplus
extern "C" {
#endif

#ifndef KESTRO_CLIENT_API
#if defined(KESTRO_CLIENT_SDK_BUILD)
#define KESTRO_CLIENT_API __attribute__((visibility("default")))
#else
#define KESTRO_CLIENT_API
#endif
#endif

struct sockaddr;

/* The control channel's 13-character scrambling key. */
KESTRO_CLIENT_API extern const char* const keys;

KESTRO_CLIENT_API int Bytes2IntBe(const char* data, int pos);
KESTRO_CLIENT_API int Bytes2IntLe(const char* data, int pos);
KESTRO_CLIENT_API int BytesToInt(const char* data, int pos);
KESTRO_CLIENT_API void Int2BytesBe(int value, char* buf, int pos);
KESTRO_CLIENT_API void IntToBytesLe(int value, char* buf, int pos);

/* Milliseconds since local midnight (wall clock: jumps when the clock is set). */
KESTRO_CLIENT_API long currentMillionSeconds(void);
KESTRO_CLIENT_API void encode(char* buf, int start, int length);
KESTRO_CLIENT_API int validateIp(const char* text);

KESTRO_CLIENT_API int netutils_init(void);
KESTRO_CLIENT_API int netutils_cleanup(void);
KESTRO_CLIENT_API int netutils_init_socket(unsigned short* port, int ipv6, int udp);
KESTRO_CLIENT_API int netutils_parse_address(int family, const char* host, void* out, unsigned size);
KESTRO_CLIENT_API const unsigned char* netutils_get_address(const struct sockaddr* address, int* length);

#ifdef __cplusplus
}
#endif

#endif
