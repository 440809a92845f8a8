// What the GLD-level texture and bounds tests make as the framework does: the texture state of an
// RGBA8 texture, the vertex and fragment programs of a textured draw; and what they read
// back: whether a kernel object is live, the patch entries of an opcode.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "Gen6/records/GLDRecords.h"
#include "platform/framework/DrawSession.h"
#include "platform/sim/Driver.h"
#include "tests/gld/support/ProgramText.h"

namespace gldtest
{

// Makes current a vertex program passing the position on as texture coordinate 0 and a fragment
// program sampling unit 0 there, as a texture of the target (2D, RECT, ...).
inline void UseTexturedPrograms(framework::DrawSession& session, const std::string& target = "2D")
{
    ASSERT_TRUE(session.Ready());
    ASSERT_EQ(session.SetProgram(framework::Stage::Vertex,
                                 Assemble("input p position\noutput o position\noutput t texcoord 0\n"
                                          "MOV.MAIN O[o], I[p]\nMOV O[t], I[p]")),
              kGLDNoError);
    ASSERT_EQ(session.SetProgram(framework::Stage::Fragment,
                                 Assemble(("input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], " +
                                           target).c_str())),
              kGLDNoError);
}

// A 2D RGBA8 texture of one face and one level, BGRA bytes as UNSIGNED_INT_8_8_8_8_REV,
// point-sampled and clamped; its levels are the caller's.
inline void DescribeRGBA8(GLDTextureStateRec& T)
{
    T.flags = kGLDTarget2D;
    T.baseFormat = 0x1908;     // RGBA
    T.internalFormat = 0x8058; // RGBA8
    T.format = 0x80E1;         // BGRA
    T.type = 0x8367;           // UNSIGNED_INT_8_8_8_8_REV
    T.wrap[0] = T.wrap[1] = T.wrap[2] = 0x812F;
    T.minFilter = T.magFilter = T.effectiveMin = 0x2600;
    T.maxLevel = 1000;
    T.maxAnisotropy = 1.0f;
    T.compareFunc = 0x203;
    T.depthMode = 0x1909;
    T.storageHint = 0x85BD;
    T.levelCount = 1;
    T.faceCount = 1;
    T.dimensions = 0x04;
}

inline bool LiveKernelObject(uint32_t identifier)
{
    for (const ksim::KernelObject& object : ksim::KernelObjects())
        if (object.identifier == identifier && !object.released)
            return true;
    return false;
}

// Patch entries of one opcode in the buffers handed over (each buffer's list: entries of their own
// length, segments closed by an end entry of three dwords with length 0).
inline unsigned PatchEntriesOf(const std::vector<ksim::SubmittedBuffer>& submitted, uint32_t opcode)
{
    unsigned n = 0;
    for (const ksim::SubmittedBuffer& buffer : submitted)
        for (size_t at = 0; at + 2 < buffer.patchList.size();)
        {
            n += (buffer.patchList[at] >> 24) == opcode ? 1 : 0;
            at += buffer.patchList[at + 1] == 0 ? 3 : buffer.patchList[at + 1];
        }
    return n;
}

} // namespace gldtest
