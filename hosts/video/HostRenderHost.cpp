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
  for (const HostFrame* frame : knownFrames) {
    if (format == static_cast<const video::IFrameFormat*>(&frame->FrameFormat())) source = frame;
  }
  call.formatIsHosts = source != nullptr;
  if (source != nullptr) call.optionC = source->FrameFormat().Option(2);
  calls_.push_back(call);
  if (format == nullptr) source = sizeWithoutFormat;

  if (!call.outputIsHosts || source == nullptr) return kNotServed;
  FrameLayout layout = outputLayout;
  const bool ownSize = outputWidth > 0 && outputHeight > 0;
  layout.width = ownSize ? outputWidth : source->Width();
  layout.height = ownSize ? outputHeight : source->Height();
  const bool reusable = spare && spare->Width() == layout.width && spare->Height() == layout.height &&
                        spare->Layout().rowPadding == layout.rowPadding && spare->Layout().bottomUp == layout.bottomUp &&
                        spare->Layout().bitsPerPixel == layout.bitsPerPixel;
  output_.Own(reusable ? std::move(spare) : std::make_unique<HostFrame>(layout));
  output_.Frame()->FrameFormat().kind = outputFormatKind;
  return answer;
}

Status HostRenderHost::FetchFrameAtTime(const Guid&, video::IFrame** out, int32_t first, int32_t, video::IUnknownLike*,
                                        int32_t, int32_t) {
  if (log != nullptr) log->push_back("FetchFrameAtTime " + std::to_string(first));
  if (duringFetch) duringFetch();
  if (out == nullptr) return kNotServed;
  *out = nullptr;
  if (fetchClip == nullptr || !fetchClip->Has(first)) return kNotServed;
  *out = fetched.HandOut(*fetchClip, first);
  return video::kOk;
}

}  // namespace videohost
