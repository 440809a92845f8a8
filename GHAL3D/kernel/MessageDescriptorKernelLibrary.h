// CGen4MessageDescriptorKernelLibrary: packs the 32-bit message descriptors of send instructions
// (math box, data port, sampler, URB) from typed arguments, one generation class per descriptor
// layout. Every kernel library owns one; an operation the generation does not have answers 0.
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/isa/EUEnumerations.h"
#include "GHAL3D/isa/EUMessageEnumerations.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

// Puts one virtual packer per kind of message in front of several descriptor layouts, so that a
// kernel generator can work through a base pointer from Create without knowing the core. The math
// box, data port, URB and FF sync packers and both Sampler forms are pure, which makes each layout
// class define or inherit them; the others fall back to base bodies that return 0. The packers are
// const and the classes add no data members, so no packer depends on an earlier call to another.
class CGen4MessageDescriptorKernelLibrary : public kSTD::CObject<CAllocator>
{
public:
    // Render core 3: generation 4.0; 4 and 6: 4.5; 7: 5.75; 8: 6; any other: 2 and null.
    static RETVAL Create(PLATFORM_STR platform, CGen4MessageDescriptorKernelLibrary*& out);
    // Counterpart of Create: a library obtained there is given back here.
    static void Delete(CGen4MessageDescriptorKernelLibrary*& library);

    // Virtual, so destroying a library through the base pointer runs the destructor of its
    // generation class.
    ~CGen4MessageDescriptorKernelLibrary() override {}

    // In the packers, messageLength counts the payload registers sent and responseLength the
    // registers written back, 0 when no reply is expected. This function is pure, so even the
    // generation 6 class, which has no math box messages, must define it to be creatable.
    virtual uint32_t Mathbox(uint32_t messageLength, uint32_t responseLength,
                             G4HDL::EU_MATHBOX_FUNCTION function, G4HDL::EU_MATHBOX_INTEGER_TYPE integerType,
                             G4HDL::EU_MATHBOX_PRECISION precision,
                             G4HDL::EU_MATHBOX_SATURATE_CONTROL saturate,
                             G4HDL::EU_MATHBOX_DATA_TYPE dataType) const = 0;
    // The control argument is a plain integer because its bits depend on the message type: for a
    // block read they give the block size, for example.
    virtual uint32_t DataPortRead(uint32_t messageLength, uint32_t responseLength, bool header,
                                  G4HDL::EU_DATA_PORT_READ_MESSAGE_TYPE type, uint32_t control, bool unused,
                                  DATA_PORT_TARGET_CACHE cache, uint32_t bindingTableIndex) const = 0;
    // Three bool arguments stand side by side in the order header, commit, endOfThread; the
    // compiler does not notice if two are swapped.
    virtual uint32_t DataPortWrite(uint32_t messageLength, uint32_t responseLength, bool header, bool commit,
                                   bool endOfThread, G4HDL::EU_DATA_PORT_WRITE_MESSAGE_TYPE type,
                                   uint32_t control, uint32_t bindingTableIndex) const = 0;
    // Generation 4 form.
    virtual uint32_t Sampler(uint32_t messageLength, uint32_t responseLength,
                             G4HDL::EU_SAMPLER_MESSAGE_TYPE type, G4HDL::EU_SAMPLER_RETURN_FORMAT format,
                             uint32_t sampler, uint32_t bindingTableIndex) const = 0;
    // Generation 5.75 form.
    virtual uint32_t Sampler(uint32_t messageLength, uint32_t responseLength, bool header,
                             G6HDL::EU_SAMPLER_SIMD_MODE simdMode, G6HDL::EU_SAMPLER_MESSAGE_TYPE type,
                             uint32_t sampler, uint32_t bindingTableIndex) const = 0;
    // Has a name of its own and a base body, so a call compiles for any core and answers 0 outside
    // generation 6.
    virtual uint32_t SamplerGen6(uint32_t messageLength, uint32_t responseLength, bool header,
                                 G4HDL::EU_GEN6_SAMPLER_SIMD_MODE simdMode,
                                 G4HDL::EU_GEN6_SAMPLER_MESSAGE_TYPE type, uint32_t sampler,
                                 uint32_t bindingTableIndex) const;
    // The four flags run endOfThread, complete, used, allocate. They are all bool, so a call with
    // two of them exchanged still compiles and packs different bits.
    virtual uint32_t UrbWrite(uint32_t messageLength, uint32_t responseLength, uint32_t offset,
                              bool endOfThread, bool complete, bool used, bool allocate,
                              G4HDL::EU_URB_SWIZZLE_CONTROL swizzle, G4HDL::EU_URB_OPCODE opcode) const = 0;
    // Takes the same opcode enumeration as UrbWrite, since an FF sync also goes to the URB unit.
    virtual uint32_t FFSync(uint32_t messageLength, uint32_t responseLength, bool allocate,
                            G4HDL::EU_URB_OPCODE opcode) const = 0;
    // None of the generation classes below overrides this, so it answers 0 on every core. The
    // unnamed parameters only fix the signature that an override would have to match.
    virtual uint32_t MessageGtw(uint32_t messageLength, uint32_t responseLength, bool,
                                G4HDL::EU_GEN6_MSG_GATEWAY_NOTIFY, bool,
                                G4HDL::EU_MSG_GATEWAY_SUB_FUNCTION) const;
    // The three overloads differ only in how many integers follow the interpolation mode: none,
    // one or two. One argument more or less therefore selects another overload without an error;
    // here all three answer 0.
    virtual uint32_t PixelInterpolator(uint32_t messageLength, uint32_t responseLength, uint32_t,
                                       G4HDL::EU_PIXEL_INTERPOLATOR_SIMD_MODE,
                                       G4HDL::EU_PIXEL_INTERPOLATOR_MESSAGE_TYPE,
                                       G4HDL::EU_PIXEL_INTERPOLATOR_INTERPOLATION_MODE) const;
    virtual uint32_t PixelInterpolator(uint32_t messageLength, uint32_t responseLength, uint32_t,
                                       G4HDL::EU_PIXEL_INTERPOLATOR_SIMD_MODE,
                                       G4HDL::EU_PIXEL_INTERPOLATOR_MESSAGE_TYPE,
                                       G4HDL::EU_PIXEL_INTERPOLATOR_INTERPOLATION_MODE, uint32_t) const;
    virtual uint32_t PixelInterpolator(uint32_t messageLength, uint32_t responseLength, uint32_t,
                                       G4HDL::EU_PIXEL_INTERPOLATOR_SIMD_MODE,
                                       G4HDL::EU_PIXEL_INTERPOLATOR_MESSAGE_TYPE,
                                       G4HDL::EU_PIXEL_INTERPOLATOR_INTERPOLATION_MODE, uint32_t,
                                       uint32_t) const;
    virtual uint32_t ThreadSpawner(uint32_t messageLength, uint32_t responseLength, bool, bool, uint32_t,
                                   uint32_t, uint32_t) const;
    // Virtual, so a layout class could add setup that can fail; none of those below does.
    virtual RETVAL Initialize();

protected:
    CGen4MessageDescriptorKernelLibrary() {}
};

// Render core 3.
class CGen4_0MessageDescriptorKernelLibrary : public CGen4MessageDescriptorKernelLibrary
{
public:
    // Public because Create is a member of the base class, which has no access to protected
    // constructors of derived classes.
    CGen4_0MessageDescriptorKernelLibrary() {}
    uint32_t Mathbox(uint32_t, uint32_t, G4HDL::EU_MATHBOX_FUNCTION, G4HDL::EU_MATHBOX_INTEGER_TYPE,
                     G4HDL::EU_MATHBOX_PRECISION, G4HDL::EU_MATHBOX_SATURATE_CONTROL,
                     G4HDL::EU_MATHBOX_DATA_TYPE) const override;
    uint32_t DataPortRead(uint32_t, uint32_t, bool, G4HDL::EU_DATA_PORT_READ_MESSAGE_TYPE, uint32_t, bool,
                          DATA_PORT_TARGET_CACHE, uint32_t) const override;
    uint32_t DataPortWrite(uint32_t, uint32_t, bool, bool, bool, G4HDL::EU_DATA_PORT_WRITE_MESSAGE_TYPE,
                           uint32_t, uint32_t) const override;
    uint32_t Sampler(uint32_t, uint32_t, G4HDL::EU_SAMPLER_MESSAGE_TYPE, G4HDL::EU_SAMPLER_RETURN_FORMAT,
                     uint32_t, uint32_t) const override;
    // This is the generation 5.75 form, but it is pure in the base, so the class could not be
    // instantiated without a definition here.
    uint32_t Sampler(uint32_t, uint32_t, bool, G6HDL::EU_SAMPLER_SIMD_MODE, G6HDL::EU_SAMPLER_MESSAGE_TYPE,
                     uint32_t, uint32_t) const override;
    uint32_t UrbWrite(uint32_t, uint32_t, uint32_t, bool, bool, bool, bool, G4HDL::EU_URB_SWIZZLE_CONTROL,
                      G4HDL::EU_URB_OPCODE) const override;
    // The 4.5 class declares no FFSync, so this body also serves render cores 4 and 6.
    uint32_t FFSync(uint32_t, uint32_t, bool, G4HDL::EU_URB_OPCODE) const override;
};

// Render cores 4 and 6: the generation 4.0 layouts except data-port reads and samplers.
class CGen4_5MessageDescriptorKernelLibrary : public CGen4_0MessageDescriptorKernelLibrary
{
public:
    CGen4_5MessageDescriptorKernelLibrary() {}
    using CGen4_0MessageDescriptorKernelLibrary::Sampler;
    // Only this function and the Sampler form below are replaced. Math box, data port write and
    // URB calls run the generation 4.0 bodies, so an edit there changes three render cores at
    // once.
    uint32_t DataPortRead(uint32_t, uint32_t, bool, G4HDL::EU_DATA_PORT_READ_MESSAGE_TYPE, uint32_t, bool,
                          DATA_PORT_TARGET_CACHE, uint32_t) const override;
    // Declaring one Sampler hides the inherited overloads of that name. The using declaration
    // above brings the seven-argument form back; without it, a call to that form through this
    // class type would not compile, though it would through the base pointer.
    uint32_t Sampler(uint32_t, uint32_t, G4HDL::EU_SAMPLER_MESSAGE_TYPE, G4HDL::EU_SAMPLER_RETURN_FORMAT,
                     uint32_t, uint32_t) const override;
};

// Render core 7: the shared function moves into the send instruction.
class CGen5_75MessageDescriptorKernelLibrary : public CGen4MessageDescriptorKernelLibrary
{
public:
    // Derives from the common base and not from the 4.0 class, so no older layout is inherited and
    // each pure function is declared again below.
    CGen5_75MessageDescriptorKernelLibrary() {}
    uint32_t Mathbox(uint32_t, uint32_t, G4HDL::EU_MATHBOX_FUNCTION, G4HDL::EU_MATHBOX_INTEGER_TYPE,
                     G4HDL::EU_MATHBOX_PRECISION, G4HDL::EU_MATHBOX_SATURATE_CONTROL,
                     G4HDL::EU_MATHBOX_DATA_TYPE) const override;
    uint32_t DataPortRead(uint32_t, uint32_t, bool, G4HDL::EU_DATA_PORT_READ_MESSAGE_TYPE, uint32_t, bool,
                          DATA_PORT_TARGET_CACHE, uint32_t) const override;
    uint32_t DataPortWrite(uint32_t, uint32_t, bool, bool, bool, G4HDL::EU_DATA_PORT_WRITE_MESSAGE_TYPE,
                           uint32_t, uint32_t) const override;
    uint32_t Sampler(uint32_t, uint32_t, G4HDL::EU_SAMPLER_MESSAGE_TYPE, G4HDL::EU_SAMPLER_RETURN_FORMAT,
                     uint32_t, uint32_t) const override;
    // The SIMD mode and message type here are G6HDL enumerations, while SamplerGen6 takes G4HDL
    // ones with GEN6 in their names. The two sets are distinct types, so a value of one cannot be
    // passed for the other without a cast.
    uint32_t Sampler(uint32_t, uint32_t, bool, G6HDL::EU_SAMPLER_SIMD_MODE, G6HDL::EU_SAMPLER_MESSAGE_TYPE,
                     uint32_t, uint32_t) const override;
    uint32_t UrbWrite(uint32_t, uint32_t, uint32_t, bool, bool, bool, bool, G4HDL::EU_URB_SWIZZLE_CONTROL,
                      G4HDL::EU_URB_OPCODE) const override;
    uint32_t FFSync(uint32_t, uint32_t, bool, G4HDL::EU_URB_OPCODE) const override;
};

// Render core 8: no math-box messages; new data-port codes; the sampler through SamplerGen6.
class CGen6MessageDescriptorKernelLibrary : public CGen4MessageDescriptorKernelLibrary
{
public:
    CGen6MessageDescriptorKernelLibrary() {}
    uint32_t Mathbox(uint32_t, uint32_t, G4HDL::EU_MATHBOX_FUNCTION, G4HDL::EU_MATHBOX_INTEGER_TYPE,
                     G4HDL::EU_MATHBOX_PRECISION, G4HDL::EU_MATHBOX_SATURATE_CONTROL,
                     G4HDL::EU_MATHBOX_DATA_TYPE) const override;
    uint32_t DataPortRead(uint32_t, uint32_t, bool, G4HDL::EU_DATA_PORT_READ_MESSAGE_TYPE, uint32_t, bool,
                          DATA_PORT_TARGET_CACHE, uint32_t) const override;
    uint32_t DataPortWrite(uint32_t, uint32_t, bool, bool, bool, G4HDL::EU_DATA_PORT_WRITE_MESSAGE_TYPE,
                           uint32_t, uint32_t) const override;
    // This form and the next are declared because the base makes them pure; generation 6 code
    // takes its sampler descriptors from SamplerGen6.
    uint32_t Sampler(uint32_t, uint32_t, G4HDL::EU_SAMPLER_MESSAGE_TYPE, G4HDL::EU_SAMPLER_RETURN_FORMAT,
                     uint32_t, uint32_t) const override;
    uint32_t Sampler(uint32_t, uint32_t, bool, G6HDL::EU_SAMPLER_SIMD_MODE, G6HDL::EU_SAMPLER_MESSAGE_TYPE,
                     uint32_t, uint32_t) const override;
    // The only override of SamplerGen6. Its parameter list must stay identical to the base
    // declaration, or the override keyword makes the build fail.
    uint32_t SamplerGen6(uint32_t, uint32_t, bool, G4HDL::EU_GEN6_SAMPLER_SIMD_MODE,
                         G4HDL::EU_GEN6_SAMPLER_MESSAGE_TYPE, uint32_t, uint32_t) const override;
    uint32_t UrbWrite(uint32_t, uint32_t, uint32_t, bool, bool, bool, bool, G4HDL::EU_URB_SWIZZLE_CONTROL,
                      G4HDL::EU_URB_OPCODE) const override;
    uint32_t FFSync(uint32_t, uint32_t, bool, G4HDL::EU_URB_OPCODE) const override;
};

} // namespace GHAL3D
