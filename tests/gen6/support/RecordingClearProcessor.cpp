// The recording clear processor.
#include "tests/gen6/support/RecordingClearProcessor.h"

#include <cstdio>

#include "tests/gen6/support/RecordingStateProcessor.h"

namespace gen6test
{

namespace
{

// Stands in for the clear processor and turns the calls it receives into one text line apiece,
// which tests compare as strings. The factory builds an instance and the constructor puts it in
// g_last, so a test can reach through Last() a processor that the context created by itself. The
// overrides format their arguments with the small helpers here, append the line through Rec and
// then answer; no clearing, copying or resolving takes place. Only the rectangle clears can be
// told to fail, and their answer depends on how many calls are already recorded, so recording has
// to come first. Surface names are borrowed from the recording state processor, which ties both
// records together.
CRecordingClearProcessor* g_last = nullptr;

// Six significant digits at most, without trailing zeros: 1.0f gives "1", 0.5f gives "0.5" and 1/3
// gives "0.333333". Expected strings must use this short form, and values that differ only beyond
// the sixth digit look the same in the record.
std::string Num(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// Writes the horizontal span first, then the vertical one, both half open: Left 0, Right 16, Top
// 0, Bottom 8 becomes "[0,16)x[0,8)". Four numbers of at most 12 characters plus the punctuation
// stay well below the 96 bytes.
std::string Rect(const SRectangle<float>& r)
{
    char text[96];
    std::snprintf(text, sizeof text, "[%g,%g)x[%g,%g)", static_cast<double>(r.Left), static_cast<double>(r.Right),
                  static_cast<double>(r.Top), static_cast<double>(r.Bottom));
    return text;
}

// One digit rather than a word, so that several flags can be joined into a compact mask such as
// "1101".
std::string Bool(bool v)
{
    return v ? "1" : "0";
}

} // namespace

CRecordingClearProcessor::CRecordingClearProcessor()
{
    g_last = this;
}

CRecordingClearProcessor::~CRecordingClearProcessor()
{
    // A newer processor may have registered itself since; destroying the older one must not wipe
    // out that registration.
    if (g_last == this)
        g_last = nullptr;
}

CRecordingClearProcessor* CRecordingClearProcessor::Last()
{
    return g_last;
}

RETVAL CRecordingClearProcessor::Make(CContext*, CClearProcessorInterface*& out)
{
    // The context plays no part in the construction. The cast gives the new object the same
    // interface type as `out`.
    return CompleteCreate(static_cast<CClearProcessorInterface*>(new CRecordingClearProcessor()), out);
}

std::vector<std::string> CRecordingClearProcessor::CallsOf(const std::string& name) const
{
    std::vector<std::string> calls;
    // Comparing one character more than the name, the opening parenthesis, keeps longer names out:
    // "DepthBufferResolve" does not match "DepthBufferResolveRequired(...". Overloads share a name
    // and are returned together, in the order they were recorded.
    for (const std::string& c : m_Calls)
        if (c.compare(0, name.size() + 1, name + "(") == 0)
            calls.push_back(c);
    return calls;
}

std::string CRecordingClearProcessor::Name(const void* pointer)
{
    // Null is settled before the lookup, so it reads "0" whether or not a state processor exists.
    if (!pointer)
        return "0";
    if (CRecordingStateProcessor* sp = CRecordingStateProcessor::Last())
    {
        const std::string name = sp->HandleName(pointer);
        // HandleName answers "#1", "#2" or "#default" for handles it knows and a bare address for
        // others. Only the '#' form is taken; a bare address falls through to the "view@" form
        // below, as does the case where no state processor lives.
        if (!name.empty() && name[0] == '#')
            return name;
    }
    char text[32];
    std::snprintf(text, sizeof text, "view@%p", pointer);
    return text;
}

// Leaves no line in the record, so a flush neither shows up in Calls() nor shifts the positions
// that SetClearAnswer counts.
void CRecordingClearProcessor::NotifyFlush() {}

RETVAL CRecordingClearProcessor::UnbindColorBufferState()
{
    Rec("UnbindColorBufferState()");
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::ClearRenderTarget(HANDLE_TYPE view, const float* color)
{
    // Of the color only the first component is written, and a null color reads as 0, just like a
    // first component of zero. This form succeeds whatever SetClearAnswer was given.
    Rec("ClearRenderTarget(" + Name(view) + "," + Num(color ? color[0] : 0) + ")");
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::ClearRenderTarget(HANDLE_TYPE view, const SRectangle<float>& rect,
                                                   const SColor& c, bool dither, bool red, bool green,
                                                   bool blue, bool alpha)
{
    // The four write enables form one group in red, green, blue, alpha order: all but alpha gives
    // "rgba 1110".
    Rec("ClearRenderTarget(" + Name(view) + "," + Rect(rect) + "," + Num(c.Red) + "," + Num(c.Green) + "," +
        Num(c.Blue) + "," + Num(c.Alpha) + ",dither " + Bool(dither) + ",rgba " + Bool(red) + Bool(green) +
        Bool(blue) + Bool(alpha) + ")");
    // Must follow Rec, because the answer compares the number of recorded calls with the chosen
    // position plus one. With onlyCall 2, the third recorded call sees a size of 3 == 2 + 1 and
    // gets the test's answer; other positions succeed.
    return RectangleAnswer();
}

RETVAL CRecordingClearProcessor::ClearRenderTarget(HANDLE_TYPE view, const SRectangle<float>& rect,
                                                   const SColor& c, float depth, unsigned int flags)
{
    // "0x", eight hexadecimal digits and the terminator need 11 bytes, so 16 hold any 32-bit flags
    // value.
    char f[16];
    std::snprintf(f, sizeof f, "0x%X", flags);
    Rec("ClearRenderTarget(" + Name(view) + "," + Rect(rect) + "," + Num(c.Red) + "," + Num(c.Green) + "," +
        Num(c.Blue) + "," + Num(c.Alpha) + ",depth " + Num(depth) + ",flags " + f + ")");
    return RectangleAnswer();
}

RETVAL CRecordingClearProcessor::HizResolveSubresource(CSurfaceResource* resource, unsigned int mip,
                                                       unsigned int slice)
{
    Rec("HizResolveSubresource(" + Name(resource) + "," + std::to_string(mip) + "," + std::to_string(slice) +
        ")");
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::ClearDepthBuffer(HANDLE_TYPE view, float depth, unsigned char stencil,
                                                  unsigned char stencilWriteMask, bool clearDepth,
                                                  bool clearStencil)
{
    // The stencil values are promoted to int by std::to_string and appear as numbers, not
    // characters: 255 reads "255". The last two digits are clearDepth and clearStencil without a
    // separator, so "10" means depth only.
    Rec("ClearDepthBuffer(" + Name(view) + "," + Num(depth) + "," + std::to_string(stencil) + "," +
        std::to_string(stencilWriteMask) + "," + Bool(clearDepth) + Bool(clearStencil) + ")");
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::ClearDepthBuffer(HANDLE_TYPE view, const SRectangle<float>& rect,
                                                  float depth, unsigned char stencil,
                                                  unsigned char stencilWriteMask, bool clearDepth,
                                                  bool clearStencil)
{
    Rec("ClearDepthBuffer(" + Name(view) + "," + Rect(rect) + "," + Num(depth) + "," +
        std::to_string(stencil) + "," + std::to_string(stencilWriteMask) + "," + Bool(clearDepth) +
        Bool(clearStencil) + ")");
    // Shares its answer setting with the rectangle color clears, so a refusal set without a
    // position hits depth and color alike.
    return RectangleAnswer();
}

RETVAL CRecordingClearProcessor::ClearUnorderAccessView(HANDLE_TYPE view, const unsigned int*)
{
    // The clear values are not recorded, so the integer and float forms leave identical lines.
    Rec("ClearUnorderAccessView(" + Name(view) + ")");
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::ClearUnorderAccessView(HANDLE_TYPE view, const float*)
{
    Rec("ClearUnorderAccessView(" + Name(view) + ")");
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::DepthBufferResolve(const CResource* resource, DEPTH_BUFFER_RESOLVE_TYPE type)
{
    // The type is written as its enum number. The view overload produces the same layout, so the
    // record does not tell which of the two was called; the overload with a mip has one more
    // argument in the middle.
    Rec("DepthBufferResolve(" + Name(resource) + "," + std::to_string(static_cast<int>(type)) + ")");
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::DepthBufferResolve(HANDLE_TYPE view, DEPTH_BUFFER_RESOLVE_TYPE type)
{
    Rec("DepthBufferResolve(" + Name(view) + "," + std::to_string(static_cast<int>(type)) + ")");
    return RETVAL_SUCCESS;
}

void CRecordingClearProcessor::DepthBufferResolveRequired(HANDLE_TYPE view, DEPTH_BUFFER_RESOLVE_TYPE type)
{
    Rec("DepthBufferResolveRequired(" + Name(view) + "," + std::to_string(static_cast<int>(type)) + ")");
}

RETVAL CRecordingClearProcessor::MultisampleResolve(CSurface2DResource* destination,
                                                    unsigned int destinationMip,
                                                    unsigned int destinationSlice, CSurface2DResource* source,
                                                    unsigned int sourceMip, unsigned int sourceSlice,
                                                    SURFACE_FORMAT format)
{
    // Destination comes before source, each as name, mip, slice; the format number closes the
    // line.
    Rec("MultisampleResolve(" + Name(destination) + "," + std::to_string(destinationMip) + "," +
        std::to_string(destinationSlice) + "," + Name(source) + "," + std::to_string(sourceMip) + "," +
        std::to_string(sourceSlice) + "," + std::to_string(static_cast<int>(format)) + ")");
    return RETVAL_SUCCESS;
}

namespace
{

// "resource,format,{left,right,top,bottom}" of one side of a copy.
std::string CopySide(const void* resource, SURFACE_FORMAT format, const _RECTL* r)
{
    std::string s = CRecordingClearProcessor::Name(resource);
    s += ",";
    s += std::to_string(static_cast<int>(format));
    s += ",{";
    // A missing rectangle leaves the braces empty, "{}", which keeps it distinct from an empty
    // rectangle, "{0,0,0,0}".
    if (r)
    {
        s += std::to_string(r->left);
        s += ",";
        s += std::to_string(r->right);
        s += ",";
        s += std::to_string(r->top);
        s += ",";
        s += std::to_string(r->bottom);
    }
    s += "}";
    return s;
}

// Gives the copies with two rectangles one common layout, destination side first:
// name(resource,format,{...},resource,format,{...}).
std::string CopyCall(const char* name, const void* destination, SURFACE_FORMAT destinationFormat,
                     const _RECTL* destinationRect, const void* source, SURFACE_FORMAT sourceFormat,
                     const _RECTL* sourceRect)
{
    std::string s = name;
    s += "(";
    s += CopySide(destination, destinationFormat, destinationRect);
    s += ",";
    s += CopySide(source, sourceFormat, sourceRect);
    s += ")";
    return s;
}

} // namespace

RETVAL CRecordingClearProcessor::NonMSAAtoMSAACopy(CSurface2DResource* destination, unsigned int,
                                                   SURFACE_FORMAT destinationFormat, unsigned int,
                                                   _RECTL* destinationRect, CSurface2DResource* source, unsigned int,
                                                   SURFACE_FORMAT sourceFormat, unsigned int, _RECTL* sourceRect)
{
    // The unnamed integer parameters are dropped from the record, so a test cannot check them
    // through this line.
    Rec(CopyCall("NonMSAAtoMSAACopy", destination, destinationFormat, destinationRect, source, sourceFormat,
                 sourceRect));
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::MSAAtoNonMSAACopy(CSurface2DResource*, unsigned int, SURFACE_FORMAT,
                                                   unsigned int, _RECTL*, CSurface2DResource*, unsigned int,
                                                   SURFACE_FORMAT, unsigned int, _RECTL*)
{
    // Recorded without arguments; the empty parentheses are still needed for CallsOf to find the
    // line.
    Rec("MSAAtoNonMSAACopy()");
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::MSAAtoMSAACopy(CSurface2DResource* destination, unsigned int,
                                                SURFACE_FORMAT destinationFormat, unsigned int, _RECTL* destinationRect,
                                                CSurface2DResource* source, unsigned int, SURFACE_FORMAT sourceFormat,
                                                unsigned int, _RECTL* sourceRect)
{
    Rec(CopyCall("MSAAtoMSAACopy", destination, destinationFormat, destinationRect, source, sourceFormat,
                 sourceRect));
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::MultisampleDepthResolve(CSurface2DResource* destination,
                                                         CSurface2DResource* source, SURFACE_FORMAT format)
{
    Rec("MultisampleDepthResolve(" + Name(destination) + "," + Name(source) + "," +
        std::to_string(static_cast<int>(format)) + ")");
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::MultisampleDepthResolve(CSurface2DResource* destination, _RECTL* destinationRect,
                                                         SURFACE_FORMAT destinationFormat, CSurface2DResource* source,
                                                         _RECTL* sourceRect, SURFACE_FORMAT sourceFormat)
{
    // This signature has the rectangle ahead of the format; CopyCall puts them back into the order
    // used for the other copies. The three-argument overload records no rectangles at all, so the
    // two can be told apart.
    Rec(CopyCall("MultisampleDepthResolve", destination, destinationFormat, destinationRect, source, sourceFormat,
                 sourceRect));
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::DepthStencilCopy(CSurfaceResource*, unsigned int, unsigned int,
                                                  CSurfaceResource*)
{
    Rec("DepthStencilCopy()");
    return RETVAL_SUCCESS;
}

RETVAL CRecordingClearProcessor::DepthStencilCopySubresource(CSurfaceResource*, unsigned int, unsigned int,
                                                             CSurfaceResource*, unsigned int, unsigned int,
                                                             unsigned int)
{
    // Only the fact of the call and its place in the order are kept.
    Rec("DepthStencilCopySubresource()");
    return RETVAL_SUCCESS;
}

void CRecordingClearProcessor::SetPredicationEnable(bool enable)
{
    // Sits in the same list as the clears, so a test can see which of them fell between switching
    // predication on and off.
    Rec("SetPredicationEnable(" + Bool(enable) + ")");
}

RETVAL CRecordingClearProcessor::DepthBufferResolve(const CResource* resource, unsigned int mip,
                                                    DEPTH_BUFFER_RESOLVE_TYPE type)
{
    Rec("DepthBufferResolve(" + Name(resource) + "," + std::to_string(mip) + "," +
        std::to_string(static_cast<int>(type)) + ")");
    return RETVAL_SUCCESS;
}

} // namespace gen6test
