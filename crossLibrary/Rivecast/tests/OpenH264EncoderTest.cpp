/*
 * Drives the encoder with synthetic pictures and checks its packets by decoding them with
 * libavcodec and comparing the result with the input. Encode drains one frame into an AccessUnit,
 * H264Decoder turns that into a picture, and PlanePsnr measures the difference. The cutting of NAL
 * units is tested apart from the library: hand-built layers are described in an SFrameBSInfo and
 * passed straight to StoreAccessUnit. The remaining tests cover the parameter mapping and a failed
 * Init.
 */
#include "EngineLog.h"
#include "media/OpenH264Encoder.h"

#include <gtest/gtest.h>
#include <wels/codec_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// A planar 4:2:0 picture without row padding, so the strides are width for y and width / 2 for u
// and v.
struct YuvPicture {
    int width;
    int height;
    std::vector<uint8_t> y, u, v;
};

// A smooth gradient with a bright square that moves with the frame number.
YuvPicture MakePicture(int width, int height, int frame)
{
    // Width and height must be even for the chroma planes to fit: 1280 x 720 gives 921600 luma
    // bytes and 230400 bytes for each chroma plane.
    YuvPicture p{width, height, std::vector<uint8_t>(width * height), std::vector<uint8_t>(width * height / 4),
                 std::vector<uint8_t>(width * height / 4)};
    // The modulus keeps the square inside the picture and needs a width above 160. At width 1280
    // frame 5 starts at column 120, and frame 47 wraps from 1128 to 8.
    const int squareX = (frame * 24) % (width - 160);
    const int squareY = height / 3;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const bool inSquare = col >= squareX && col < squareX + 160 && row >= squareY && row < squareY + 160;
            // The gradient ends at 16 + 199 + 19 = 234, so the square at 235 is the brightest part
            // and all luma stays within 16 to 235.
            p.y[row * width + col] = inSquare ? 235 : static_cast<uint8_t>(16 + (col * 200 / width + row * 20 / height));
        }
    for (int row = 0; row < height / 2; ++row)
        for (int col = 0; col < width / 2; ++col) {
            // With 360 chroma rows u runs from 64 to 191, while v falls from 192 to 65 across the
            // columns. A swapped or shifted plane would therefore not match.
            p.u[row * width / 2 + col] = static_cast<uint8_t>(64 + row * 128 / (height / 2));
            p.v[row * width / 2 + col] = static_cast<uint8_t>(192 - col * 128 / (width / 2));
        }
    return p;
}

// The packets handed out for one frame, each a NAL unit behind a four-byte start code. Byte 4 is
// then the NAL header, whose low five bits hold the type: 0x65 & 0x1F is 5, an IDR slice.
struct AccessUnit {
    std::vector<std::vector<uint8_t>> packets;
    bool Has(int nalType) const
    {
        for (const auto& p : packets)
            if (p.size() > 4 && (p[4] & 0x1F) == nalType)
                return true;
        return false;
    }
};

// EncodeFrame returns the first packet and NextPacket the following ones, until a size of 0 ends
// the loop. The pointer must be null by then. A frame that yields nothing gives an empty unit,
// which callers have to expect.
AccessUnit Encode(OpenH264Encoder& encoder, const YuvPicture& p)
{
    AccessUnit unit;
    uint8_t* packet = nullptr;
    int size = encoder.EncodeFrame(&packet, p.width, p.height, p.y.data(), p.width, p.u.data(), p.width / 2,
                                   p.v.data(), p.width / 2);
    while (size > 0) {
        unit.packets.emplace_back(packet, packet + size);
        // Each packet handed out belongs to the caller, so it is freed once its bytes are copied
        // and before the pointer is overwritten.
        std::free(packet);
        size = encoder.NextPacket(&packet);
    }
    EXPECT_EQ(packet, nullptr);
    return unit;
}

// Peak signal-to-noise ratio of two 8-bit planes in dB. Each plane has its own stride, because
// decoded rows may be padded while the input rows are not.
double PlanePsnr(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height)
{
    double squared = 0;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const double d = double(a[row * aStride + col]) - double(b[row * bStride + col]);
            squared += d * d;
        }
    const double mse = squared / (double(width) * height);
    // Identical planes would divide by zero, so they count as 99 dB. The 32 dB the tests ask for
    // allows a mean squared error of about 41, roughly 6 levels per sample.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Owns one codec context and one frame that every Decode call reuses. A returned picture is valid
// only until the next Decode or the end of the decoder.
class H264Decoder {
public:
    H264Decoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context = avcodec_alloc_context3(codec);
        // Low delay and a single thread let the picture come out right after its own access unit
        // is sent. Frame threading would hold it back for later input, and Decode would return
        // null.
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) < 0)
            ADD_FAILURE() << "H.264 decoder not opened";
        frame = av_frame_alloc();
    }
    ~H264Decoder()
    {
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
    // Decodes one access unit; the decoded picture or null.
    AVFrame* Decode(const AccessUnit& unit)
    {
        // The units are joined first, since libavcodec expects a packet to carry a whole frame and
        // not one slice or parameter set.
        size_t total = 0;
        for (const auto& p : unit.packets)
            total += p.size();
        AVPacket* packet = av_packet_alloc();
        if (av_new_packet(packet, static_cast<int>(total)) < 0)
            return nullptr;
        size_t at = 0;
        for (const auto& p : unit.packets) {
            std::copy(p.begin(), p.end(), packet->data + at);
            at += p.size();
        }
        const int sent = avcodec_send_packet(context, packet);
        // The decoder keeps its own reference to the data it accepted, so the packet can go before
        // the picture is fetched.
        av_packet_free(&packet);
        if (sent < 0)
            return nullptr;
        return avcodec_receive_frame(context, frame) == 0 ? frame : nullptr;
    }

private:
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
};

struct SizeCase {
    int width;
    int height;
};

class OpenH264EncoderSizes : public testing::TestWithParam<SizeCase> {};

// Encodes twelve moving pictures and compares each decoded one with the input of the same frame
// number, so late or reordered output would fail as well as poor quality.
TEST_P(OpenH264EncoderSizes, AccessUnitsDecodeToTheInputPicture)
{
    const auto [width, height] = GetParam();
    ASSERT_TRUE(OpenH264Encoder::LibraryAvailable());
    OpenH264Encoder encoder;
    encoder.Init(width, height, 30.0f, 5, 0);
    ASSERT_TRUE(encoder.Exists());

    H264Decoder decoder;
    int decoded = 0;
    for (int frame = 0; frame < 12; ++frame) {
        const YuvPicture input = MakePicture(width, height, frame);
        const AccessUnit unit = Encode(encoder, input);
        if (frame == 0) {
            // The first access unit: SPS, PPS, then the IDR slice.
            ASSERT_GE(unit.packets.size(), 3u);
            EXPECT_EQ(unit.packets[0][4] & 0x1F, 7);
            EXPECT_EQ(unit.packets[1][4] & 0x1F, 8);
            EXPECT_TRUE(unit.Has(5));
        } else if (!unit.packets.empty()) {
            // No second IDR is due this early: the settings test expects a period of 150 frames
            // for 30 frames per second and a gop of 5, and only twelve are encoded.
            EXPECT_FALSE(unit.Has(5)) << frame;
        }
        if (unit.packets.empty())
            continue; // rate control may skip a frame
        // The two counts agree here because no unit is left out; prefix units would make NalCount
        // the larger one, as the last part of the cutting test shows.
        EXPECT_EQ(static_cast<int>(unit.packets.size()), encoder.NalCount());
        for (const auto& p : unit.packets) {
            ASSERT_GT(p.size(), 4u);
            EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1);
        }
        AVFrame* picture = decoder.Decode(unit);
        ASSERT_NE(picture, nullptr) << frame;
        ASSERT_EQ(picture->width, width);
        ASSERT_EQ(picture->height, height);
        const double psnrY = PlanePsnr(picture->data[0], picture->linesize[0], input.y.data(), width, width, height);
        const double psnrU =
            PlanePsnr(picture->data[1], picture->linesize[1], input.u.data(), width / 2, width / 2, height / 2);
        EXPECT_GT(psnrY, 32.0) << frame;
        EXPECT_GT(psnrU, 32.0) << frame;
        ++decoded;
    }
    // Skipped frames bypass the checks above, so at least half of the twelve must have been
    // decoded for the test to mean anything.
    EXPECT_GE(decoded, 6);
}

// Both sizes are whole macroblocks of 16 (1920 x 1072 is 120 by 67), so the decoded size equals
// the input size without cropping.
INSTANTIATE_TEST_SUITE_P(Sizes, OpenH264EncoderSizes, testing::Values(SizeCase{1920, 1072}, SizeCase{1280, 720}));

// ApplySettings works on a plain parameter struct, so the mapping is checked without creating an
// encoder.
TEST(OpenH264EncoderTest, SettingsOverTheLibraryDefaults)
{
    struct Case {
        float frameRate;
        int gop;
        int bitRate;
        unsigned intraPeriod;
        int targetBitRate;
    };
    // The intra period is frame rate times gop cut to an integer: 30 x 2 gives 60 and 29.97 x 1
    // gives 29. A bit rate of 0 selects 4000000, while even a bit rate of 1 is passed on as given.
    const Case cases[] = {
        {30.0f, 2, 0, 60, 4000000},
        {30.0f, 0, 5000000, 0, 5000000},
        {30.0f, 5, 2500000, 150, 2500000},
        {29.97f, 1, 1, 29, 1}, // truncated, not rounded
        {30.0f, -2, 0, 0, 4000000}, // no negative period
    };
    for (const Case& c : cases) {
        SEncParamExt param;
        std::memset(&param, 0, sizeof param);
        param.bEnableFrameSkip = true; // untouched defaults stay
        OpenH264Encoder::ApplySettings(param, 1920, 1072, c.frameRate, c.gop, c.bitRate);
        EXPECT_EQ(param.uiIntraPeriod, c.intraPeriod) << c.gop;
        EXPECT_EQ(param.iTargetBitrate, c.targetBitRate);
        EXPECT_EQ(param.sSpatialLayers[0].iSpatialBitrate, c.targetBitRate);
        EXPECT_EQ(param.iUsageType, CAMERA_VIDEO_REAL_TIME);
        EXPECT_EQ(param.iRCMode, RC_BITRATE_MODE);
        EXPECT_EQ(param.iSpatialLayerNum, 1);
        EXPECT_EQ(param.iEntropyCodingModeFlag, 1);
        EXPECT_EQ(param.sSpatialLayers[0].uiProfileIdc, PRO_MAIN);
        EXPECT_EQ(param.sSpatialLayers[0].sSliceArgument.uiSliceMode, SM_SINGLE_SLICE);
        EXPECT_EQ(param.sSpatialLayers[0].iVideoWidth, 1920);
        EXPECT_EQ(param.sSpatialLayers[0].iVideoHeight, 1072);
        EXPECT_EQ(param.iMaxQp, 40);
        EXPECT_EQ(param.iMinQp, 10);
        EXPECT_EQ(param.eSpsPpsIdStrategy, CONSTANT_ID);
        EXPECT_TRUE(param.bEnableFrameSkip);
    }
}

// Four frames go in first, so the stream is past its opening IDR and a later one can only come
// from the request.
TEST(OpenH264EncoderTest, ForcedIntraFrameIsAnIdrPicture)
{
    OpenH264Encoder encoder;
    encoder.Init(1280, 720, 30.0f, 5, 4000000);
    ASSERT_TRUE(encoder.Exists());
    for (int frame = 0; frame < 4; ++frame)
        Encode(encoder, MakePicture(1280, 720, frame));

    // Without a request the next picture is predicted...
    AccessUnit unit = Encode(encoder, MakePicture(1280, 720, 4));
    ASSERT_FALSE(unit.packets.empty());
    EXPECT_FALSE(unit.Has(5));

    // ...after one it is an IDR that a fresh decoder can start from.
    encoder.ForceIntraFrame(true);
    const YuvPicture input = MakePicture(1280, 720, 5);
    unit = Encode(encoder, input);
    ASSERT_FALSE(unit.packets.empty());
    EXPECT_TRUE(unit.Has(5));
    // This decoder has seen no earlier data, so it yields a picture only if the unit also carries
    // the parameter sets the IDR refers to.
    H264Decoder fresh;
    AVFrame* picture = fresh.Decode(unit);
    ASSERT_NE(picture, nullptr);
    EXPECT_GT(PlanePsnr(picture->data[0], picture->linesize[0], input.y.data(), 1280, 1280, 720), 32.0);
}

TEST(OpenH264EncoderTest, UntakenPacketsAreNotHandedOutByTheNextFrame)
{
    OpenH264Encoder encoder;
    encoder.Init(1280, 720, 30.0f, 5, 0);
    ASSERT_TRUE(encoder.Exists());
    const YuvPicture first = MakePicture(1280, 720, 0);
    uint8_t* packet = nullptr;
    // Take only the first packet of the three-packet first access unit.
    ASSERT_GT(encoder.EncodeFrame(&packet, 1280, 720, first.y.data(), 1280, first.u.data(), 640, first.v.data(), 640), 0);
    std::free(packet);
    // NalCount describes the whole frame and does not shrink as packets are taken: one is gone,
    // yet at least three are reported.
    ASSERT_GE(encoder.NalCount(), 3);

    const YuvPicture second = MakePicture(1280, 720, 1);
    const AccessUnit unit = Encode(encoder, second);
    // Only this frame's packets, never the leftover SPS/PPS/IDR of the first one.
    EXPECT_FALSE(unit.Has(7));
    EXPECT_FALSE(unit.Has(5));
    uint8_t* none = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(encoder.NextPacket(&none), 0);
    EXPECT_EQ(none, nullptr);
    encoder.Destroy();
    EXPECT_FALSE(encoder.Exists());
    // After Destroy there is no encoder, and NextPacket must report the end instead of reaching
    // for old packets.
    EXPECT_EQ(encoder.NextPacket(&none), 0);
}

// A layer buffer of NAL units with start codes; each unit's bytes name its position.
struct FakeLayer {
    std::vector<uint8_t> buffer;
    // One entry per NAL unit, start code included, so the running sum of the entries gives each
    // unit's offset in buffer.
    std::vector<int> lengths;
    void Add(int nalType, int length)
    {
        const size_t start = buffer.size();
        // The start code and header take five bytes, so length must be at least 5 or it would not
        // match the buffer. Type 7 becomes the header byte 0x67.
        buffer.insert(buffer.end(), {0, 0, 0, 1, static_cast<uint8_t>(0x60 | nalType)});
        // The filler depends on where the unit starts: its sixth byte is 5 for a unit at offset 0
        // and 25 for one at offset 10. A cut at the wrong place thus shows up in the comparison.
        while (static_cast<int>(buffer.size() - start) < length)
            buffer.push_back(static_cast<uint8_t>(start + buffer.size()));
        lengths.push_back(length);
    }
};

// The result points into the layers and copies nothing. They must outlive it, and a later Add
// could move the buffers it refers to.
SFrameBSInfo Describe(std::vector<FakeLayer>& layers)
{
    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    info.iLayerNum = static_cast<int>(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        info.sLayerInfo[i].iNalCount = static_cast<int>(layers[i].lengths.size());
        info.sLayerInfo[i].pNalLengthInByte = layers[i].lengths.data();
        info.sLayerInfo[i].pBsBuf = layers[i].buffer.data();
    }
    return info;
}

// Every packet handed out for one frame, each checked against the bytes it was cut from.
std::vector<std::vector<uint8_t>> TakeAll(OpenH264Encoder& encoder, const SFrameBSInfo& info)
{
    std::vector<std::vector<uint8_t>> taken;
    uint8_t* packet = nullptr;
    for (int size = encoder.StoreAccessUnit(info, &packet); size > 0; size = encoder.NextPacket(&packet)) {
        taken.emplace_back(packet, packet + size);
        std::free(packet);
    }
    return taken;
}

TEST(OpenH264EncoderTest, NalUnitsAreCutAtTheirOffsetsAndOnlyThisFramesAreHandedOut)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<int, int>>> layers; // (type, length) per NAL unit
        std::vector<std::pair<int, int>> expected;            // (layer, offset) of each packet
    };
    // Offsets are summed within a layer and restart at 0 in the next one. Lengths 10, 20 and 30
    // start at 0, 10 and 30. A type 14 unit is not handed out but still takes up space, so the
    // unit behind an 8-byte prefix starts at 8.
    const Case cases[] = {
        {"three units of 10, 20, 30 bytes", {{{7, 10}, {8, 20}, {5, 30}}}, {{0, 0}, {0, 10}, {0, 30}}},
        {"prefix units left out", {{{14, 8}, {5, 12}}, {{14, 8}, {20, 16}}}, {{0, 8}, {1, 8}}},
        {"only a prefix unit", {{{14, 8}}}, {}},
        {"no units", {{}}, {}},
        {"more than eleven units are all kept",
         {{{7, 10}, {8, 10}, {5, 10}, {5, 10}, {5, 10}, {5, 10}, {5, 10}, {5, 10}},
          {{1, 10}, {1, 10}, {1, 10}, {1, 10}, {1, 10}, {1, 10}}},
         {{0, 0}, {0, 10}, {0, 20}, {0, 30}, {0, 40}, {0, 50}, {0, 60}, {0, 70},
          {1, 0}, {1, 10}, {1, 20}, {1, 30}, {1, 40}, {1, 50}}},
    };
    // One encoder serves all cases without Init: storing needs no library encoder, and anything
    // left over from one case would surface in the next.
    OpenH264Encoder encoder;
    for (const Case& c : cases) {
        std::vector<FakeLayer> layers(c.layers.size());
        for (size_t l = 0; l < c.layers.size(); ++l)
            for (const auto& [type, length] : c.layers[l])
                layers[l].Add(type, length);
        const SFrameBSInfo info = Describe(layers);
        const auto taken = TakeAll(encoder, info);
        // The loop below indexes expected by packet number, so a differing count has to stop the
        // test here.
        ASSERT_EQ(taken.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < taken.size(); ++i) {
            const auto [layer, offset] = c.expected[i];
            const uint8_t* from = layers[layer].buffer.data() + offset;
            EXPECT_EQ(taken[i], std::vector<uint8_t>(from, from + taken[i].size())) << c.name << " packet " << i;
        }
        uint8_t* none = reinterpret_cast<uint8_t*>(1);
        EXPECT_EQ(encoder.NextPacket(&none), 0) << c.name;
        EXPECT_EQ(none, nullptr);
    }

    // A frame with prefix units counts more units than it stores: a short frame after a long
    // one must end at its own last packet, never reach into the earlier frame's slots.
    std::vector<FakeLayer> longFrame(1), shortFrame(2);
    for (int i = 0; i < 6; ++i)
        longFrame[0].Add(5, 10);
    shortFrame[0].Add(14, 8);
    shortFrame[0].Add(1, 10);
    shortFrame[1].Add(14, 8);
    shortFrame[1].Add(1, 10);
    uint8_t* first = nullptr;
    ASSERT_EQ(encoder.StoreAccessUnit(Describe(longFrame), &first), 10);
    std::free(first); // the other five are left untaken
    EXPECT_EQ(TakeAll(encoder, Describe(shortFrame)).size(), 2u);
    // All four units are counted although the two of type 14 are not stored. A drain that ran to
    // this count would go on into slots filled by the long frame.
    EXPECT_EQ(encoder.NalCount(), 4);
}

// A picture of 0 x 0 makes Init fail although the library is present. The calls after it must then
// behave as they do with no encoder at all.
TEST(OpenH264EncoderTest, InitFailureLeavesNoEncoderAndRoutesLibraryMessagesToTheLog)
{
    char path[] = "/tmp/openh264-log-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(SetEngineLogFile(true, path), 0);

    OpenH264Encoder encoder;
    encoder.Init(0, 0, 30.0f, 5, 0);
    EXPECT_FALSE(encoder.Exists());
    uint8_t* packet = nullptr;
    const uint8_t plane[16] = {};
    EXPECT_EQ(encoder.EncodeFrame(&packet, 0, 0, plane, 0, plane, 0, plane, 0), 0);
    EXPECT_EQ(packet, nullptr);
    encoder.ForceIntraFrame(true);

    // The log file is released before it is read, so the text holds everything written since the
    // test began.
    ASSERT_EQ(SetEngineLogFile(false, nullptr), 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    EXPECT_NE(text.str().find("[openh264] Init. w:0,h:0"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("encoder init err"), std::string::npos) << text.str();
    // The library's own complaint arrives through the engine log, not stderr.
    EXPECT_NE(text.str().find("[openh264] [OpenH264]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("[Encode] encode obj is null, check it .\n"), std::string::npos);
}

} // namespace
