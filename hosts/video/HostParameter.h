// One parameter a plug-in declared through the test host's factory: its type, name, id,
// range, item count, and its current and default values with the objects that expose
// them. The caller sets the current value before a frame is rendered. A data parameter
// holds a block of bytes instead of a number; the host keeps what the plug-in stores
// there across renders, as a project keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/video/HostObject.h"

namespace videohost {

struct ParameterInfo {
  video::ParameterType type = video::kNumberParameter;
  std::string name;
  int32_t id = -1;
  double step = 0.0;
  double min = 0.0;
  double max = 0.0;
  double displayMin = 0.0;
  double displayMax = 0.0;
  bool hasRange = false;
  int32_t itemCount = 0;
  double value = 0.0;
  double defaultValue = 0.0;
  bool valueSet = false;
  bool defaultSet = false;
  // Data parameters: the current and default bytes, and how often SetData stored them.
  std::vector<uint8_t> data;
  std::vector<uint8_t> defaultData;
  int32_t dataStores = 0;
};

class HostParameter final : public video::IEffectParameter {
 public:
  explicit HostParameter(video::ParameterType type);
  HostParameter(const HostParameter&) = delete;
  HostParameter& operator=(const HostParameter&) = delete;

  // Answers the parameter's own identifier and the range or item list of its type.
  Status QueryInterface(const Guid& iid, void** out) override;
  int32_t AddRef() override { return refs_.AddRefCount(); }
  int32_t Release() override { return refs_.ReleaseCount(); }
  int32_t RefCount() const { return refs_.RefCount(); }
  VIDEOHOST_UNUSED(3)
  VIDEOHOST_UNUSED(4)
  VIDEOHOST_UNUSED(5)
  Status SetName(const char16_t* name) override;
  VIDEOHOST_UNUSED(7)
  Status SetId(int32_t id) override;
  VIDEOHOST_UNUSED(9)
  VIDEOHOST_UNUSED(10)
  Status GetValue(const Guid& iid, void** out) override;
  Status GetDefaultValue(const Guid& iid, void** out) override;

  const ParameterInfo& Info() const { return info_; }
  void SetCurrentValue(double value) { info_.value = value; }
  void SetCurrentData(std::vector<uint8_t> bytes) { info_.data = std::move(bytes); }
  // References the plug-in holds on the parameter's range, list and value objects.
  int32_t OutstandingPartReferences() const;

 private:
  template <typename Interface, typename T>
  class Range final : public Interface {
   public:
    explicit Range(ParameterInfo& info) : info_(info) {}
    VIDEOHOST_REFCOUNTED
    VIDEOHOST_UNUSED(3)
    VIDEOHOST_UNUSED(4)
    Status SetStep(T v) override { return Store(info_.step, v); }
    VIDEOHOST_UNUSED(6)
    Status SetDisplayMin(T v) override { return Store(info_.displayMin, v); }
    VIDEOHOST_UNUSED(8)
    Status SetDisplayMax(T v) override { return Store(info_.displayMax, v); }
    VIDEOHOST_UNUSED(10)
    Status SetMin(T v) override { return Store(info_.min, v); }
    VIDEOHOST_UNUSED(12)
    Status SetMax(T v) override { return Store(info_.max, v); }

   private:
    void* Find(const Guid& iid) { return iid == Interface::kIid ? this : nullptr; }
    Status Store(double& field, T v) {
      field = static_cast<double>(v);
      info_.hasRange = true;
      return video::kOk;
    }
    HostRefCount refs_;
    ParameterInfo& info_;
  };

  class ChoiceList final : public video::IChoiceList {
   public:
    explicit ChoiceList(ParameterInfo& info) : info_(info) {}
    VIDEOHOST_REFCOUNTED
    VIDEOHOST_UNUSED(3)
    VIDEOHOST_UNUSED(4)
    Status SetItemCount(int32_t count) override {
      info_.itemCount = count;
      return video::kOk;
    }

   private:
    void* Find(const Guid& iid) { return iid == kIid ? this : nullptr; }
    HostRefCount refs_;
    ParameterInfo& info_;
  };

  template <typename Interface, typename T>
  class Value final : public Interface {
   public:
    Value(double& value, bool& set) : value_(value), set_(set) {}
    VIDEOHOST_REFCOUNTED
    VIDEOHOST_UNUSED(3)
    VIDEOHOST_UNUSED(4)
    T Get() override { return static_cast<T>(value_); }
    Status Set(T v) override {
      value_ = static_cast<double>(v);
      set_ = true;
      return video::kOk;
    }

   private:
    void* Find(const Guid& iid) { return iid == Interface::kIid ? this : nullptr; }
    HostRefCount refs_;
    double& value_;
    bool& set_;
  };

  template <typename Interface, typename T>
  struct ValuePair {
    Value<Interface, T> current;
    Value<Interface, T> initial;
    ValuePair(ParameterInfo& info)
        : current(info.value, info.valueSet), initial(info.defaultValue, info.defaultSet) {}
  };

  // The bytes of a data parameter. GetData points at the host's copy, valid until the
  // next SetData; an empty block answers size 0 and a null pointer.
  class DataValue final : public video::IDataValue {
   public:
    DataValue(std::vector<uint8_t>& bytes, int32_t* stores) : bytes_(bytes), stores_(stores) {}
    VIDEOHOST_REFCOUNTED
    VIDEOHOST_UNUSED(3)
    VIDEOHOST_UNUSED(4)
    int32_t GetSize() override { return static_cast<int32_t>(bytes_.size()); }
    const uint8_t* GetData() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    Status SetData(int32_t size, const uint8_t* bytes) override;

   private:
    void* Find(const Guid& iid) { return iid == kIid ? this : nullptr; }
    HostRefCount refs_;
    std::vector<uint8_t>& bytes_;
    int32_t* stores_;
  };

  // Hands out the current or default value object of this parameter's type.
  Status AnswerValue(const Guid& iid, void** out, bool defaults);

  HostRefCount refs_;
  ParameterInfo info_;
  Range<video::INumberRange, double> numberRange_{info_};
  Range<video::IIntegerRange, int32_t> integerRange_{info_};
  ChoiceList choiceList_{info_};
  ValuePair<video::INumberValue, double> numberValues_{info_};
  ValuePair<video::IIntegerValue, int32_t> integerValues_{info_};
  ValuePair<video::IChoiceValue, int32_t> choiceValues_{info_};
  ValuePair<video::IBoolValue, video::Bool32> boolValues_{info_};
  DataValue dataValue_{info_.data, &info_.dataStores};
  DataValue defaultDataValue_{info_.defaultData, nullptr};
};

}  // namespace videohost
