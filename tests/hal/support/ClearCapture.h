// Draw services for the clear-processor tests that keep what a drawn operation uploads and sends.
#pragma once

#include "GHAL3D/clear/ClearProcessor.h"
#include "tests/hal/support/ClearRecorder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halTest
{

using namespace GHAL3D;

// Draw services that keep what a drawn operation uploads and sends: every upload's vertices, and each
// command-stream copy as the rectangle-list vertex counts it holds. Each event is noted in the record too.
class CCaptureServices final : public CClearDrawServices
{
public:
    explicit CCaptureServices(CClearRecorder* recorder) : m_Recorder(recorder) {}
    virtual ~CCaptureServices() = default;

    RETVAL UploadVertices(const void* vertices, unsigned stride, unsigned count) override
    {
        EXPECT_EQ(stride, sizeof(SClearVertex));
        const SClearVertex* v = static_cast<const SClearVertex*>(vertices);
        uploads.emplace_back(v, v + count);
        if (static_cast<int>(uploads.size()) == failUpload)
        {
            m_Recorder->Note("Upload refused");
            return RETVAL_FAILURE;
        }
        m_Recorder->Note("Upload(" + std::to_string(v[0].FirstSlice) + ", " + std::to_string(v[0].LastSlice) + ")");
        return uploadResult;
    }
    RETVAL SyncState() override { return RETVAL_SUCCESS; }
    unsigned GetPrimitiveSize() const override { return 4; }
    RETVAL WriteRectangleList(unsigned char*& cursor, unsigned count) override
    {
        const uint32_t word = 0xAB000000u | count;
        std::memcpy(cursor, &word, 4);
        cursor += 4;
        return RETVAL_SUCCESS;
    }
    unsigned GetPipelineControlSize() const override { return 4; }
    RETVAL WritePipelineControl(unsigned char*& cursor, uint32_t) override
    {
        cursor += 4;
        return RETVAL_SUCCESS;
    }
    void ActivateTransport() override {}
    RETVAL GetTransportSpace(unsigned bytes, unsigned char*& cursor) override
    {
        m_Buffer.assign(bytes, 0);
        cursor = m_Buffer.data();
        return RETVAL_SUCCESS;
    }
    void PutTransportSpace(unsigned unused) override
    {
        sends.push_back(m_Buffer.size() - unused);
        m_Recorder->Note("Send(" + std::to_string(m_Buffer.size() - unused) + ")");
    }

    std::vector<std::vector<SClearVertex>> uploads;
    std::vector<size_t> sends; // bytes committed per copy
    RETVAL uploadResult = RETVAL_SUCCESS;
    int failUpload = -1; // the n-th upload (from 1) is refused

private:
    CClearRecorder* m_Recorder;
    std::vector<unsigned char> m_Buffer;
};

} // namespace halTest
