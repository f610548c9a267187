// The video host's effect plug-in interfaces, declared the way the plug-ins use them.
//
// Binary conventions (those of the Windows COM interfaces this one comes from):
// - Every interface is a table of functions; a struct here is a list of pure virtual
//   operations in table order, and has no virtual destructor (it would add slots). Slots
//   that no plug-in calls keep their places as placeholders named `UnusedN`, N being the
//   slot number; a host implements them and a plug-in never calls them.
// - Every interface opens with QueryInterface, AddRef and Release (slots 0 to 2).
// - Status results are 32-bit integers: 0 success, non-zero a failure (ResultCode below).
// - Identifiers (interface ids, class ids, the identifiers `PrepareOutput`, `FetchFrameAtTime`
//   and `SetClassId` take) are passed by reference: a pointer at the binary level.
// - Truth values crossing the interface (`IsBottomUp`, bool values, `SupportsFeature`) are
//   32-bit integers, 0 or 1.
// - `TimeRecord` and `FormatRecord` are returned by value.
// - Texts are wide: NUL-terminated 16-bit code units (char16_t; wchar_t is 32-bit here).
// - The inputs of `Begin` and `Render` are an `InputsRecord`: a holder count, then a pointer
//   to the list of holders.
//
// Exports of a video deliverable. The host's originals are the decorated 32-bit names
// `_registerEffects@8` and `_createEffect@4`; an ELF symbol cannot carry them, so the
// deliverables export plain C symbols instead, and nothing else:
//   _registerEffects@8  ->  registerEffects  (RegisterEffectsFunction)
//   _createEffect@4     ->  createEffect     (CreateEffectFunction)
#pragma once

#include <cstdint>

#include "video/host/Guid.h"

namespace video {

using Status = int32_t;
using Bool32 = int32_t;

// Status values that cross the interface.
enum ResultCode : Status {
  kOk = 0,
  kNoInterface = 16,          // the interface identifier is not answered
  kNoInputFrame = 16386,      // `Begin` found no usable input frame
  kParameterNotCreated = 20480,
  kNoSource = 24576,          // strobe family: no source set
};

// Time: a/b seconds, b/c frames per second, a/c frame number.
struct TimeRecord {
  int64_t a = 0;
  int64_t b = 0;
  int64_t c = 0;
};

struct Rational {
  int64_t numerator = 0;
  int64_t denominator = 0;
};

struct FormatRecord {
  int32_t field = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct IUnknownLike {
  virtual Status QueryInterface(const Guid& iid, void** out) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
};

struct IFrame;
struct IFrameFormat;
struct IFrameHolder;
struct IEffectDescriptor;
struct IEffectParameter;

struct InputsRecord {
  int32_t count = 0;
  IFrameHolder** holders = nullptr;
};

// A Windows bitmap information header (40 bytes), as `IFrame::DescribeBitmap` fills it.
struct BitmapInfoHeader {
  uint32_t size = 0;  // 40
  int32_t width = 0;
  int32_t height = 0;  // positive for a bottom-up picture, negative for a top-down one
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t colorsUsed = 0;
  uint32_t colorsImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct IEffectRegistry : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual Status RegisterEffect(IEffectDescriptor* descriptor) = 0;  // non-zero stops registering
};

struct IEffectDescriptor : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual Status SetName(const char16_t* name) = 0;
  virtual Status SetCategory(const char16_t* category) = 0;
  virtual Status Unused6() = 0;
  virtual Status SetVersion(const char16_t* version) = 0;
  virtual Status SetNumber(double value) = 0;
  virtual Status SetClassId(const Guid& classId) = 0;
  virtual Status SetInteger(int32_t value) = 0;
  virtual Status Unused11() = 0;
  virtual Status SetIntegerPair(int32_t first, int32_t second) = 0;
  virtual Status Touch() = 0;
  virtual Status Clear() = 0;
};

struct IEffectDescriptorExt : IUnknownLike {
  static constexpr Guid kIid = MakeGuid("{BA0DE517-F4EC-4FD0-A3CE-55CE943059ED}");
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual Status SetKind(int32_t first, int32_t second, int32_t third) = 0;
};

struct IParameterFactory : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual Status Unused5() = 0;
  // Parameter types: 1 number, 3 data block, 4 choice, 5 bool, 6 integer.
  virtual Status CreateParameter(int32_t type, const Guid& iid, void** out) = 0;
};

enum ParameterType : int32_t {
  kNumberParameter = 1,
  kDataParameter = 3,
  kChoiceParameter = 4,
  kBoolParameter = 5,
  kIntegerParameter = 6,
};

struct IParameterList : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual Status Unused5() = 0;
  virtual Status AddParameter(IEffectParameter* parameter) = 0;
};

struct IEffectParameter : IUnknownLike {
  static constexpr Guid kIid = MakeGuid("{F8F2B80B-CF77-43A9-B794-D5BE34C4EADA}");
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual Status Unused5() = 0;
  virtual Status SetName(const char16_t* name) = 0;
  virtual Status Unused7() = 0;
  virtual Status SetId(int32_t id) = 0;
  virtual Status Unused9() = 0;
  virtual Status Unused10() = 0;
  virtual Status GetValue(const Guid& iid, void** out) = 0;
  virtual Status GetDefaultValue(const Guid& iid, void** out) = 0;
};

// The range of a number (double) or integer (int32) parameter.
template <typename T>
struct IRange : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual Status SetStep(T step) = 0;
  virtual Status Unused6() = 0;
  virtual Status SetDisplayMin(T value) = 0;
  virtual Status Unused8() = 0;
  virtual Status SetDisplayMax(T value) = 0;
  virtual Status Unused10() = 0;
  virtual Status SetMin(T value) = 0;
  virtual Status Unused12() = 0;
  virtual Status SetMax(T value) = 0;
};

struct INumberRange : IRange<double> {
  static constexpr Guid kIid = MakeGuid("{A551865C-61B2-4504-8433-E5FC3F962C60}");
};

struct IIntegerRange : IRange<int32_t> {
  static constexpr Guid kIid = MakeGuid("{1B913781-C35A-4E04-BC28-14970D096CDD}");
};

struct IChoiceList : IUnknownLike {
  static constexpr Guid kIid = MakeGuid("{D5C7C476-C90B-40EA-8DDE-844ED1AE2C32}");
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual Status SetItemCount(int32_t count) = 0;
};

// A parameter's current or default value.
template <typename T>
struct IValue : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual T Get() = 0;
  virtual Status Set(T value) = 0;
};

struct INumberValue : IValue<double> {
  static constexpr Guid kIid = MakeGuid("{C3380FEC-11B8-4604-A816-75ACD597DA6B}");
};

struct IBoolValue : IValue<Bool32> {
  static constexpr Guid kIid = MakeGuid("{47D33790-2B5D-4A61-805D-FA4552B69124}");
};

struct IChoiceValue : IValue<int32_t> {
  static constexpr Guid kIid = MakeGuid("{718C24DC-CF25-4DF3-ABA2-742079DBF768}");
};

struct IIntegerValue : IValue<int32_t> {
  static constexpr Guid kIid = MakeGuid("{06D04175-B3C3-4F45-9B32-7104A8699C25}");
};

// A block of bytes kept by the host as a parameter's value. SetData takes the count first.
struct IDataValue : IUnknownLike {
  static constexpr Guid kIid = MakeGuid("{660E9A22-D730-45C7-AA6D-0E699A0415A9}");
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual int32_t GetSize() = 0;
  virtual const uint8_t* GetData() = 0;
  virtual Status SetData(int32_t size, const uint8_t* bytes) = 0;
};

struct IFrameHolder : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual IFrame* GetFrame() = 0;  // borrowed; null when the holder has none
};

struct IFrame : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual Status Unused6() = 0;
  virtual int32_t GetStride() = 0;  // bytes from one stored row to the next
  virtual Status Unused8() = 0;
  virtual Status Unused9() = 0;
  virtual uint8_t* GetPixels() = 0;
  virtual Status Unused11() = 0;
  virtual int32_t GetBitsPerPixel() = 0;
  virtual int32_t GetPixelFormat() = 0;  // the host's code for the pixel layout
  virtual Bool32 IsBottomUp() = 0;
  virtual Status Unused15() = 0;
  virtual Status Unused16() = 0;
  virtual int32_t IsInterlaced() = 0;   // 1 when the frame holds two fields
  virtual int32_t GetFieldOrder() = 0;  // which field comes first: 0 or 1
  virtual Status Unused19() = 0;
  virtual Status DescribeBitmap(BitmapInfoHeader* out) = 0;
  virtual Status GetInterface(const Guid& iid, void** out) = 0;
  virtual Status CopyTo(IFrame* destination, int32_t mode) = 0;
  // Scales the frame's picture by (scaleX, scaleY) and moves it by (shiftX, shiftY); what
  // that means for the frame's pixels is the host's. Width and height change with it.
  virtual Status Transform(double scaleX, double scaleY, double shiftX, double shiftY) = 0;
  virtual Status Unused24() = 0;
  virtual Status Unused25() = 0;
  virtual Status Unused26() = 0;
  virtual Status Unused27() = 0;
  virtual Status Unused28() = 0;
  virtual Status Unused29() = 0;
  virtual Status Unused30() = 0;
  virtual Status Unused31() = 0;
  virtual Status Unused32() = 0;
  virtual Status Unused33() = 0;
  virtual Status Unused34() = 0;
  virtual Status Unused35() = 0;
  virtual Status Lock() = 0;
};

struct IFrameFormat : IUnknownLike {
  static constexpr Guid kIid = MakeGuid("{B86BF9A6-9B63-416A-B947-4B5F4218A3C7}");
  virtual Status Unused3() = 0;
  virtual int32_t GetFormatKind() = 0;  // the host's own code for the kind of format
  virtual Status Unused5() = 0;
  virtual Status Unused6() = 0;
  virtual Status Unused7() = 0;
  virtual Status Unused8() = 0;
  virtual Status Unused9() = 0;
  virtual Status Unused10() = 0;
  // 1 when the frame's two interlaced fields are to be kept apart.
  virtual int32_t GetFieldMode() = 0;
  virtual Status Unused12() = 0;
  virtual Status Unused13() = 0;
  virtual Status Unused14() = 0;
  virtual Status Unused15() = 0;
  virtual Status Unused16() = 0;
  virtual Status Unused17() = 0;
  virtual Status Unused18() = 0;
  virtual Status SetOptionA(int32_t value) = 0;
  virtual Status Unused20() = 0;
  virtual Status SetOptionB(int32_t value) = 0;
  virtual Status SetOptionC(int32_t value) = 0;
};

struct IRenderHost : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual Status Unused5() = 0;
  // Gives the output holder a frame of the format's picture.
  virtual Status PrepareOutput(const Guid& purpose, IFrameHolder* output, IFrameFormat* format, int32_t first,
                               int32_t second) = 0;
  virtual Status Unused7() = 0;
  virtual Status Unused8() = 0;
  virtual Status Unused9() = 0;
  // `formatOrFrame` is an IFrameFormat or an IFrame; the frame returned is released by the caller.
  virtual Status FetchFrameAtTime(const Guid& purpose, IFrame** out, int32_t first, int32_t second,
                                  IUnknownLike* formatOrFrame, int32_t third, int32_t fourth) = 0;
  virtual Status Unused11() = 0;
  // A new frame of the host's own; released by the caller. The meaning of the fixed
  // arguments is the host's.
  virtual Status CreateFrame(const Guid& iid, IFrame** out, int32_t width, int32_t height, int32_t first,
                             int32_t second, int32_t third, int32_t fourth, float scale, int32_t fifth) = 0;
};

// The host's frame service handed to the second form of the settings operation: the
// render host's FetchFrameAtTime and CreateFrame under other slots.
struct IFrameService : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual Status Unused5() = 0;
  virtual Status Unused6() = 0;
  virtual Status Unused7() = 0;
  virtual Status Unused8() = 0;
  virtual Status Unused9() = 0;
  virtual Status Unused10() = 0;
  virtual Status Unused11() = 0;
  virtual Status FetchFrame(const Guid& purpose, IFrame** out, int32_t first, int32_t second,
                            IUnknownLike* formatOrFrame, int32_t third, int32_t fourth) = 0;
  virtual Status CreateFrame(const Guid& iid, IFrame** out, int32_t width, int32_t height, int32_t first,
                             int32_t second, int32_t third, int32_t fourth, float scale, int32_t fifth) = 0;
};

// Where a settings dialog lives: its owner window, and the frames of the clip by input
// and time. LocateFrame may adjust the time; id 0 means no frame; a, b and c are passed
// on to FetchFrameAtTime as they are.
struct IDialogSite : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual void* GetParentWindow() = 0;
  virtual Status LocateFrame(int32_t input, TimeRecord* time, int32_t* id, IFrame* previewFrame, int32_t* a,
                             int32_t* b, int32_t* c) = 0;
};

struct IRenderContext : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual Status Unused5() = 0;
  virtual Status Unused6() = 0;
  virtual Status Unused7() = 0;
  virtual Status Unused8() = 0;
  virtual Status Unused9() = 0;
  virtual Status GetParameter(int32_t id, const Guid& iid, void** out) = 0;
  virtual Status Unused11() = 0;
  virtual Status Unused12() = 0;
  virtual Status Unused13() = 0;
  virtual Status Unused14() = 0;
  virtual TimeRecord GetStartTime() = 0;
  virtual TimeRecord GetDuration() = 0;
  virtual TimeRecord GetCurrentTime() = 0;
};

struct ITiming : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual TimeRecord GetFrameRate() = 0;
  virtual Status Unused5() = 0;
  virtual Status Unused6() = 0;
  virtual TimeRecord GetFrameRateAt() = 0;
  virtual Status Unused8() = 0;
  virtual int32_t GetFrameIndex() = 0;  // index of the frame being rendered
  virtual Status Unused10() = 0;
  virtual int32_t GetFieldMode() = 0;  // 0 or 1: one field; 2: both fields, one after the other
  virtual Status Unused12() = 0;
  virtual Status Unused13() = 0;
  virtual double GetPixelAspect() = 0;
  virtual Status Unused15() = 0;
  virtual Status Unused16() = 0;
  virtual Status Unused17() = 0;
  virtual Status Unused18() = 0;
  virtual FormatRecord GetFormat() = 0;
};

struct IEffectSource : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual Status SetOptionA(int32_t value) = 0;
  virtual Status Unused5() = 0;
  virtual Status SetOptionPair(int32_t first, int32_t second) = 0;
  virtual IFrame* GetFrame(int32_t index) = 0;  // released by the caller; null when none
  virtual Status GetInterface(const Guid& iid, void** out) = 0;
};

struct IClipRange : IUnknownLike {
  static constexpr Guid kIid = MakeGuid("{A2799E75-7778-479B-B4F9-84709DC6CE63}");
  virtual Status Unused3() = 0;
  virtual Status Unused4() = 0;
  virtual Status Unused5() = 0;
  virtual Status Unused6() = 0;
  virtual Status GetStart(TimeRecord* out) = 0;
  virtual Status Unused8() = 0;
  virtual Status Unused9() = 0;
  virtual Status Unused10() = 0;
  virtual Status GetEnd(TimeRecord* out) = 0;
};

// The host's source of neighbouring frames, handed to an effect through INeighbourFrames.
// GetNeighbourRequest describes the frame `offset` frames from the current one as four
// values that FetchFrameAtTime of the render host takes back; their meaning is the host's.
struct INeighbourSource : IUnknownLike {
  virtual Status Unused3() = 0;
  virtual Status GetNeighbourRequest(int32_t offset, int32_t* first, IFrameFormat* format, int32_t* second,
                                     int32_t* third, int32_t* fourth) = 0;
};

}  // namespace video
