// The mirror-back player's two operations: packets in, pictures out.
#pragma once

class MirrorbackBase {
public:
    virtual ~MirrorbackBase() = default;
    virtual void PushPacket(const unsigned char* data, int size, int timeStamp) = 0;
    virtual void RenderThread() = 0;
};
