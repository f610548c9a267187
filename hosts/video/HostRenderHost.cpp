/*
 * Answers an effect's requests for frames during a render or a settings dialog. An output frame is
 * sized from the input's format and given to the output holder, while fetched and created frames
 * stay owned by their HandedOutFrames lists until collected. Calls are recorded before they are
 * checked, so refused ones can be inspected too.
 */
#include "hosts/video/HostRenderHost.h"

#include <memory>

namespace videohost {

Status HostRenderHost::PrepareOutput(const Guid& purpose, video::IFrameHolder* output, video::IFrameFormat* format,
                                     int32_t first, int32_t second) {
  PrepareOutputCall call;
  call.purpose = purpose;
  call.first = first;
  call.second = second;
  call.outputIsHosts = output == static_cast<video::IFrameHolder*>(&output_);

  const HostFrame* source = nullptr;
  // Matching is by address: the format must be the very object a known frame hands out, and
  // another format with equal values does not count.
  for (const HostFrame* frame : knownFrames) {
    if (format == static_cast<const video::IFrameFormat*>(&frame->FrameFormat())) source = frame;
  }
  call.formatIsHosts = source != nullptr;
  if (source != nullptr) call.optionC = source->FrameFormat().Option(2);
  calls_.push_back(call);
  // Only a null format gets this fallback. An unknown format that is not null leaves source null
  // and is refused below.
  if (format == nullptr) source = sizeWithoutFormat;

  if (!call.outputIsHosts || source == nullptr) return kNotServed;
  FrameLayout layout = outputLayout;
  // The own size applies only as a pair: 1280 by 0 takes both sides from the source.
  const bool ownSize = outputWidth > 0 && outputHeight > 0;
  layout.width = ownSize ? outputWidth : source->Width();
  layout.height = ownSize ? outputHeight : source->Height();
  // Size, padding, row order and depth must all match, or writes would follow the wrong storage
  // layout. A spare that does not match stays in place for a later call.
  const bool reusable = spare && spare->Width() == layout.width && spare->Height() == layout.height &&
                        spare->Layout().rowPadding == layout.rowPadding && spare->Layout().bottomUp == layout.bottomUp &&
                        spare->Layout().bitsPerPixel == layout.bitsPerPixel;
  output_.Own(reusable ? std::move(spare) : std::make_unique<HostFrame>(layout));
  // Format kind and interlacing are set after the frame is chosen, because a reused spare still
  // carries those of its earlier use.
  output_.Frame()->FrameFormat().kind = outputFormatKind;
  // The output of an interlaced input is interlaced in the same field order.
  output_.Frame()->SetInterlaced(source->Interlaced(), source->FieldOrder());
  // Runs last so that its changes to the frame are not overwritten by the settings above.
  if (onPrepare) onPrepare(*output_.Frame());
  return answer;
}

Status HostRenderHost::FetchFrameAtTime(const Guid&, video::IFrame** out, int32_t first, int32_t, video::IUnknownLike*,
                                        int32_t, int32_t) {
  if (log != nullptr) log->push_back("FetchFrameAtTime " + std::to_string(first));
  // Runs before the lookup, so a clip or dialog site it changes already applies to this fetch.
  if (duringFetch) duringFetch();
  if (out == nullptr) return kNotServed;
  *out = nullptr;
  const HostClip* clip = nullptr;
  int32_t index = 0;
  // The dialog site is asked first; an id it cannot resolve is then tried as a plain index into
  // fetchClip.
  if (dialogSite != nullptr && dialogSite->Resolve(first, clip, index)) {
    *out = fetched.HandOut(*clip, index);
    return video::kOk;
  }
  if (fetchClip == nullptr || !fetchClip->Has(first)) return kNotServed;
  *out = fetched.HandOut(*fetchClip, first);
  return video::kOk;
}

Status HostRenderHost::CreateFrame(const Guid& iid, video::IFrame** out, int32_t width, int32_t height,
                                   int32_t first, int32_t second, int32_t third, int32_t fourth, float scale,
                                   int32_t fifth) {
  createCalls.push_back({iid, width, height, {first, second, third, fourth, fifth}, scale});
  if (log != nullptr) log->push_back("CreateFrame " + std::to_string(width) + "x" + std::to_string(height));
  if (out == nullptr) return kNotServed;
  *out = nullptr;
  if (createRefusal != video::kOk) return createRefusal;
  // At the limit, 16384 x 16384 pixels of 4 bytes take 1 GiB.
  constexpr int32_t kLargestSide = 16384;
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) return kNotServed;
  *out = created.HandOut(std::make_unique<HostFrame>(FrameLayout{width, height, 0, false, 32}));
  return video::kOk;
}

}  // namespace videohost
