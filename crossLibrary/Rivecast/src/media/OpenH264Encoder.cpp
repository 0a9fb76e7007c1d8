/*
 * Loads OpenH264 at run time, configures one encoder and splits each encoded I420 picture into
 * separately allocated NAL units. Init must succeed before EncodeFrame can yield anything.
 * EncodeFrame gives the library's output to StoreAccessUnit, which hands out the first packet and
 * keeps the rest for NextPacket. The two entry points are shared by the whole process behind a
 * mutex, while the handle, the stored packets and the read index belong to one object and have no
 * lock.
 */
#include "media/OpenH264Encoder.h"

#include "EngineLog.h"

#include <wels/codec_api.h>
#include <wels/codec_ver.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

using CreateEncoderFn = int (*)(ISVCEncoder**);
using DestroyEncoderFn = void (*)(ISVCEncoder*);
using VersionFn = OpenH264Version (*)();

constexpr int kDefaultBitRate = 4000000;
constexpr int kStartCodeSize = 4;
constexpr int kPrefixNalType = 14;
// The parameter records of the headers we build with match only this major version.
constexpr unsigned kSupportedMajorVersion = OPENH264_MAJOR;

// Guards the two pointers below. Whenever it is released, they are either both set or both null.
std::mutex entryMutex;
CreateEncoderFn createEncoder = nullptr;
DestroyEncoderFn destroyEncoder = nullptr;

// Success is remembered but failure is not: a call after a failed one reads the environment and
// searches for the library again.
bool ResolveEntryPoints()
{
    std::lock_guard lock(entryMutex);
    if (createEncoder && destroyEncoder)
        return true;

    const char* only = std::getenv("KESTRO_OPENH264_LIBRARY");
    const char* names[] = {"libopenh264.so.7", "libopenh264.so"};
    void* library = nullptr;
    if (only) {
        if (*only)
            library = dlopen(only, RTLD_NOW | RTLD_LOCAL);
    } else {
        for (const char* name : names) {
            // RTLD_NOW makes a library with unresolved symbols fail here rather than at a first
            // call later; RTLD_LOCAL keeps its symbols out of later lookups by other libraries.
            library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (library)
                break;
        }
    }
    if (!library) {
        WriteLog("[openh264] library not found, no software encoder.\n", 3);
        return false;
    }
    if (auto version = reinterpret_cast<VersionFn>(dlsym(library, "WelsGetCodecVersion"))) {
        const OpenH264Version found = version();
        if (found.uMajor != kSupportedMajorVersion) {
            WriteLogFormat(3, "[openh264] version %u.%u not supported.\n", found.uMajor, found.uMinor);
            dlclose(library);
            return false;
        }
    }
    // The library stays loaded for the life of the process.
    createEncoder = reinterpret_cast<CreateEncoderFn>(dlsym(library, "WelsCreateSVCEncoder"));
    destroyEncoder = reinterpret_cast<DestroyEncoderFn>(dlsym(library, "WelsDestroySVCEncoder"));
    if (!createEncoder || !destroyEncoder) {
        WriteLog("[openh264] entry points missing.\n", 3);
        // Both are cleared so that half a pair is not taken for success and no pointer into the
        // closed library remains.
        createEncoder = nullptr;
        destroyEncoder = nullptr;
        dlclose(library);
        return false;
    }
    return true;
}

// The pointer is called after the lock is released, which works because the library is not
// unloaded once both entries are set. It is non-null whenever an encoder handle exists.
DestroyEncoderFn DestroyEntry()
{
    std::lock_guard lock(entryMutex);
    return destroyEncoder;
}

CreateEncoderFn CreateEntry()
{
    std::lock_guard lock(entryMutex);
    return createEncoder;
}

// OpenH264 writes its own warnings to stderr unless given a sink.
void OnOpenH264Trace(void*, int level, const char* text)
{
    if (!text)
        return;
    // Lower OpenH264 levels are more severe, so errors become engine level 1 and warnings level 3.
    const int engineLevel = level <= WELS_LOG_ERROR ? 1 : 3;
    WriteLogFormat(engineLevel, "[openh264] %s\n", text);
}

} // namespace

OpenH264Encoder::~OpenH264Encoder()
{
    Destroy();
}

bool OpenH264Encoder::LibraryAvailable()
{
    return ResolveEntryPoints();
}

// Expects param to hold the library's defaults already, since only some of its fields are set
// here.
void OpenH264Encoder::ApplySettings(SEncParamExt& param, int width, int height, float frameRate, int gop, int bitRate)
{
    param.iUsageType = CAMERA_VIDEO_REAL_TIME;
    param.iPicWidth = width;
    param.iPicHeight = height;
    param.iTargetBitrate = bitRate != 0 ? bitRate : kDefaultBitRate;
    param.iRCMode = RC_BITRATE_MODE;
    param.fMaxFrameRate = frameRate;
    param.iSpatialLayerNum = 1;
    param.iComplexityMode = LOW_COMPLEXITY;
    // A negative product has no unsigned value: no periodic key frames then.
    const float intraFrames = static_cast<float>(gop) * frameRate;
    // The product is a number of frames and its fraction is cut off: a gop of 2 at 30 frames per
    // second gives 60, at 29.97 it gives 59.
    param.uiIntraPeriod = intraFrames > 0 ? static_cast<unsigned int>(intraFrames) : 0;
    param.eSpsPpsIdStrategy = CONSTANT_ID;
    param.iEntropyCodingModeFlag = 1;
    param.bEnableLongTermReference = false;
    param.iMaxQp = 40;
    param.iMinQp = 10;
    param.bEnableDenoise = false;
    param.bEnableBackgroundDetection = false;
    param.bEnableAdaptiveQuant = false;
    param.bEnableSceneChangeDetect = false;
    param.bIsLosslessLink = false;
    for (int i = 0; i < param.iSpatialLayerNum; ++i) {
        SSpatialLayerConfig& layer = param.sSpatialLayers[i];
        // Each layer has half the width and height of the next one up. With the single layer set
        // above the shift is 0; with two, layer 0 of a 1280x720 picture would be 640x360.
        const int shift = param.iSpatialLayerNum - 1 - i;
        layer.iVideoWidth = width >> shift;
        layer.iVideoHeight = height >> shift;
        layer.fFrameRate = frameRate;
        layer.iSpatialBitrate = param.iTargetBitrate;
        // The entropy flag selects CABAC, which the Baseline profile does not allow, so the
        // profile has to follow the flag.
        layer.uiProfileIdc = param.iEntropyCodingModeFlag ? PRO_MAIN : PRO_BASELINE;
        layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    }
    // This comes after the loop because the layers take the rate of one layer, while the field
    // must end up as the sum over all layers. With one layer it does not change.
    param.iTargetBitrate *= param.iSpatialLayerNum;
}

void OpenH264Encoder::Init(int width, int height, float frameRate, int gop, int bitRate)
{
    WriteLogFormat(2, "[openh264] Init. w:%d,h:%d,frameRate:%f,gop:%d,bitrate:%d\n",
                   width, height, frameRate, gop, bitRate);
    if (!ResolveEntryPoints())
        return;

    // A handle left by an earlier Init is configured again rather than replaced; only a new one
    // needs its trace options set.
    if (!handle) {
        if (CreateEntry()(&handle) != 0 || !handle) {
            handle = nullptr;
            WriteLog("create encoder err", 3);
            return;
        }
        WelsTraceCallback trace = &OnOpenH264Trace;
        int traceLevel = WELS_LOG_WARNING;
        handle->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &trace);
        handle->SetOption(ENCODER_OPTION_TRACE_LEVEL, &traceLevel);
    }

    SEncParamExt param;
    std::memset(&param, 0, sizeof param);
    handle->GetDefaultParams(&param);
    ApplySettings(param, width, height, frameRate, gop, bitRate);

    int format = videoFormatI420;
    // The data format is set only once initialisation has succeeded. If either step fails the
    // handle is destroyed, so after Init a non-null handle means that the settings were accepted.
    if (handle->InitializeExt(&param) != 0 || handle->SetOption(ENCODER_OPTION_DATAFORMAT, &format) != 0) {
        WriteLog("encoder init err", 3);
        DestroyEntry()(handle);
        handle = nullptr;
        frameCounter = 0;
    }
}

int OpenH264Encoder::EncodeFrame(uint8_t** firstPacket, int width, int height,
                                 const uint8_t* y, int yStride, const uint8_t* u, int uStride,
                                 const uint8_t* v, int vStride)
{
    // Cleared here as well as in StoreAccessUnit, because the early returns below must not leave
    // the previous frame's packets or NAL count visible.
    FreeStoredPackets();
    nalCount = 0;
    if (firstPacket)
        *firstPacket = nullptr;
    if (!handle) {
        WriteLog("[Encode] encode obj is null, check it .\n", 1);
        return 0;
    }

    SSourcePicture picture;
    std::memset(&picture, 0, sizeof picture);
    picture.iColorFormat = videoFormatI420;
    picture.iStride[0] = yStride;
    picture.iStride[1] = uStride;
    picture.iStride[2] = vStride;
    picture.pData[0] = const_cast<uint8_t*>(y);
    picture.pData[1] = const_cast<uint8_t*>(u);
    picture.pData[2] = const_cast<uint8_t*>(v);
    picture.iPicWidth = width;
    picture.iPicHeight = height;
    picture.uiTimeStamp = frameCounter++;

    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    int result = 0;
    try {
        result = handle->EncodeFrame(&picture, &info);
    } catch (...) {
        WriteLogFormat(1, "[Error] [Encode] encodeframe is errored , the error code is : %d.\n", -1);
        return 0;
    }
    // Rate control may skip a picture. The caller then gets 0, as it does for an error, and
    // NalCount() stays 0.
    if (result != 0 || info.eFrameType == videoFrameTypeInvalid || info.eFrameType == videoFrameTypeSkip)
        return 0;

    return StoreAccessUnit(info, firstPacket);
}

int OpenH264Encoder::StoreAccessUnit(const SFrameBSInfo& info, uint8_t** firstPacket)
{
    FreeStoredPackets();
    nalCount = 0;
    if (firstPacket)
        *firstPacket = nullptr;
    // Units left out further down are counted too, so NalCount() can exceed the packets handed
    // out: a prefix unit and a slice count as 2 but give one packet.
    for (int layer = 0; layer < info.iLayerNum; ++layer)
        nalCount += info.sLayerInfo[layer].iNalCount;
    if (nalCount == 0)
        return 0;

    // Copied out at once, so the encoder may reuse its buffer while the sink sends.
    for (int layer = 0; layer < info.iLayerNum; ++layer) {
        const SLayerBSInfo& bits = info.sLayerInfo[layer];
        int offset = 0;
        for (int n = 0; n < bits.iNalCount; ++n) {
            const int length = bits.pNalLengthInByte[n];
            const uint8_t* nal = bits.pBsBuf + offset;
            // Units lie back to back in pBsBuf, so offset must advance before any continue. After
            // lengths 20 and 9 the third unit starts at 29.
            offset += length;
            // A unit no longer than its start code has no header byte for the next test to read.
            if (length <= kStartCodeSize)
                continue;
            // The low five bits of the byte after the start code are the NAL unit type: 0x67 gives
            // 7 and is kept, 0x6E gives 14 and is left out.
            if ((nal[kStartCodeSize] & 0x1F) == kPrefixNalType)
                continue;
            auto* copy = static_cast<uint8_t*>(std::malloc(length));
            if (!copy)
                continue;
            std::memcpy(copy, nal, length);
            packets.push_back({copy, length});
        }
    }
    if (packets.empty())
        return 0;
    readIndex = 1;
    if (firstPacket)
        *firstPacket = packets[0].data;
    else
        std::free(packets[0].data);
    // Ownership has passed to the caller or the buffer is already freed; the null keeps
    // FreeStoredPackets from freeing it again.
    packets[0].data = nullptr;
    return packets[0].size;
}

// With a null argument the packet is freed and its size still returned, so a caller can step over
// it.
int OpenH264Encoder::NextPacket(uint8_t** packet)
{
    if (packet)
        *packet = nullptr;
    if (readIndex >= packets.size())
        return 0;
    Packet& next = packets[readIndex++];
    if (packet)
        *packet = next.data;
    else
        std::free(next.data);
    next.data = nullptr;
    return next.size;
}

void OpenH264Encoder::ForceIntraFrame(bool idr)
{
    if (handle)
        handle->ForceIntraFrame(idr, -1);
}

// May be called repeatedly, and Init can create a new encoder afterwards. Stored packets are freed
// even when there is no handle.
void OpenH264Encoder::Destroy()
{
    FreeStoredPackets();
    if (!handle)
        return;
    handle->Uninitialize();
    DestroyEntry()(handle);
    handle = nullptr;
    frameCounter = 0;
}

void OpenH264Encoder::FreeStoredPackets()
{
    for (Packet& packet : packets)
        std::free(packet.data);
    packets.clear();
    readIndex = 0;
}
