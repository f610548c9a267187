/*
 * Builds the suite's table in memory, one row per deliverable, holding its family, category,
 * effects with class ids, an ordered list of call names, a kind and its parameters. Small helpers
 * in the unnamed namespace fill in what the rows of a family share, and MakeRows joins their
 * results with rows written out in full. SuiteRows builds the table on its first call and hands
 * out that same table from then on, and the lookups by family or name scan it from the top. Row
 * order and deliverable names matter beyond this code, because the sweep test picks its cases by a
 * row's position and compares names as text.
 */
#include "tests/video/SuiteTable.h"

namespace videotest {

// One entry of the call lists, with the interface id as part of the text, so a comparison with it
// has to match the braces and the upper-case digits too. The Brellin, strobe, art and adapter
// lists contain it; the TQV list does not.
const char kExtensionQuery[] = "QueryInterface {BA0DE517-F4EC-4FD0-A3CE-55CE943059ED}";

namespace {

// Short aliases that keep a parameter on one line. Choice and bool rows leave step, minimum and
// maximum at zero: a choice runs from 0 to its item count less one, which is the last value of the
// row, and a bool is 0 or 1. The last value is therefore nonzero in choice rows only.
constexpr auto N = video::kNumberParameter;
constexpr auto I = video::kIntegerParameter;
constexpr auto B = video::kBoolParameter;
constexpr auto C = video::kChoiceParameter;

// Each TQV row takes one of these two as its category, so the spelling stays the same across the
// rows. The other families have their category written in the row or in ArtRow.
const char kPack1[] = "Tellimar Studio Pack 1";
const char kPack2[] = "Tellimar Studio Pack 2";
// Comes to 8 * 345600 + 1048576 = 3813376. TqvRow uses it for each row that passes no figure of
// its own.
constexpr int32_t kDefaultMemory = 8 * 720 * 480 + 1048576;
// Passed by TQVSnow, TQVSparkleByColor and TQVSunset in place of the default. TQVBubbles passes
// its own sum instead, 32 * 345600 + 1048576 = 12107776.
constexpr int32_t kFixedMemory = 5242880;

// A TQV control: a number 0..100 in steps of 1.
ParameterRow Tqv(int32_t id, const std::string& name, double defaultValue, double max = 100) {
  // The values after the name are default, step, minimum and maximum, then the item count, which
  // is zero because this is not a choice. Only the angle of TQVLaser passes a maximum, giving
  // 0..360 with a default of 0.
  return {N, id, name, defaultValue, 1, 0, max, 0};
}

// For the many TQV effects whose three controls differ only in the prefix: "TQVSnow" gives
// "TQVSnow Size", "TQVSnow X" and "TQVSnow Y" with ids 0, 1 and 2. A row whose names depart from
// this pattern, as those of TQVRain do, has to list its controls itself.
std::vector<ParameterRow> SizeXY(const std::string& prefix) {
  return {Tqv(0, prefix + " Size", 50), Tqv(1, prefix + " X", 50), Tqv(2, prefix + " Y", 50)};
}

// Shared by all TQV rows and copied into each. It is a vector filled at program start, so
// SuiteRows must not be called from the static initialiser of another source file, which could run
// before this one is filled.
const std::vector<std::string> kTqvCalls = {"SetCategory", "SetName",        "SetClassId", "SetVersion",
                                            "SetNumber",   "SetIntegerPair", "SetInteger"};

// The two trailing arguments have defaults that suit most rows. Since memory comes last, a row
// with its own figure must also spell out keepsAlpha, as TQVSnow does with true; a row that passes
// only false, such as TQVZoom, keeps the default memory.
DeliverableRow TqvRow(const std::string& deliverable, const std::string& name, const char* category,
                      const std::string& classId, std::vector<ParameterRow> parameters, bool keepsAlpha = true,
                      int32_t memory = kDefaultMemory) {
  // Every TQV deliverable has a single effect with the pair 1 and 4. The kind is 0, in step with
  // kTqvCalls, which has no SetKind entry.
  return {deliverable, Family::kTqv, category, {{name, classId, 1, 4}}, kTqvCalls, 0, std::move(parameters),
          keepsAlpha, memory};
}

// Interval controls of the strobe family: 0.01..2 seconds in steps of 0.001.
ParameterRow Interval(const std::string& name) { return {N, 1, name, 0.5, 0.001, 0.01, 2.0, 0}; }
// An integer parameter, unlike the 0..255 colour controls of BrellinFancyFrame, which are number
// parameters and so are written out there rather than built here.
ParameterRow Byte(int32_t id, const std::string& name, double defaultValue) {
  return {I, id, name, defaultValue, 1, 0, 255, 0};
}
// The minimum can be lowered for controls that work in both directions: QuarlithColorCorrect
// passes -100, which makes the range -100..100 around a default of 0.
ParameterRow Percent(int32_t id, const std::string& name, double defaultValue, double min = 0) {
  return {N, id, name, defaultValue, 1, min, 100, 0};
}

// Fills in what the art rows share: the category, one effect with the pair 1 and 4, and the call
// list. Alpha and memory are not given, so they take the defaults of the row type.
DeliverableRow ArtRow(const std::string& deliverable, const std::string& name, const std::string& classId,
                      bool setsInteger, int32_t kind, std::vector<ParameterRow> parameters) {
  // The list is put together in call order, so the optional entry has to be added between the two
  // fixed parts. With setsInteger, as for QuarlithMetal, the list has eight entries and SetInteger
  // is the fifth; without it, as for QuarlithColorCycle, it has seven and the extension query
  // directly follows SetVersion.
  std::vector<std::string> calls = {"SetCategory", "SetName", "SetClassId", "SetVersion"};
  if (setsInteger) calls.push_back("SetInteger");
  calls.insert(calls.end(), {kExtensionQuery, "SetKind", "SetIntegerPair"});
  return {deliverable, Family::kArt, "Quarlith", {{name, classId, 1, 4}}, calls, kind, std::move(parameters)};
}

// Prepares the call lists that several rows share or vary, then returns all rows in one
// initialiser. Each row gets its own copy of its list, so the local vectors may go away
// afterwards.
std::vector<DeliverableRow> MakeRows() {
  const std::vector<std::string> brellinCalls = {"SetCategory", "SetName", "SetClassId",    "SetVersion",
                                                 kExtensionQuery, "SetKind", "SetIntegerPair"};
  // The common list of the strobe family, used unchanged by QuarlithFlashStrobe and
  // QuarlithStrobe. The two variants below edit copies of it by position, so adding, removing or
  // moving an entry here means checking their indices as well.
  const std::vector<std::string> strobeCalls = {"SetCategory", "SetName", "SetClassId",    "SetVersion", "SetNumber",
                                                "SetInteger",  kExtensionQuery, "SetKind", "SetIntegerPair"};
  std::vector<std::string> trailCalls = strobeCalls;
  // Position 6 is the extension query, so "Touch" lands between SetInteger and that query, and the
  // list grows from nine entries to ten.
  trailCalls.insert(trailCalls.begin() + 6, "Touch");
  std::vector<std::string> warpCalls = strobeCalls;
  // Positions 3 and 4 hold SetVersion and SetNumber; after the swap SetNumber comes first. The
  // entries are the same as in strobeCalls and only the order tells the lists apart, so a
  // comparison that ignored order would miss the difference.
  std::swap(warpCalls[3], warpCalls[4]);
  const std::vector<std::string> adapterOne = {"SetCategory", "SetName", "SetClassId",    "SetVersion",
                                               kExtensionQuery, "SetKind", "SetIntegerPair"};
  // The adapter has two effects, so its list is the sequence for one effect, then "Clear", then
  // the same sequence again: 7 + 1 + 7 = 15 entries. The single sequence stays in a vector of its
  // own because a vector must not be given its own elements as the range to insert.
  std::vector<std::string> adapterCalls = adapterOne;
  adapterCalls.push_back("Clear");
  adapterCalls.insert(adapterCalls.end(), adapterOne.begin(), adapterOne.end());

  // A row's position steers the covering grid of the sweep test. TQVSmoke at index 6 gets the
  // medium size 6 % 6 = 0, which is 171 x 128, in round 6 / 6 = 1, with default parameters; a row
  // added above it would move it to 641 x 361. Deliverable names must be unique and made of
  // letters, digits and underscores, since they also become the names of the parameterised tests.
  return {
      // The TQV family.
      TqvRow("TQVLightning", "Lightning", kPack1, "{5AA3741C-AFF5-4B5C-8B9F-3141690D18E5}",
             {Tqv(0, "TQVLightning X", 50), Tqv(1, "TQVLightning Y", 50), Tqv(2, "TQVLightning Color", 66),
              Tqv(3, "TQVLightning Randomness", 50), Tqv(4, "TQVLightning Duration", 100)}),
      TqvRow("TQVSnow", "Snow", kPack2, "{A88F5661-B4D9-4B28-B5C5-C2221EFE0D02}", SizeXY("TQVSnow"), true,
             kFixedMemory),
      TqvRow("TQVLaser", "Laser", kPack2, "{E58F8211-C5D2-49CE-B193-C76E08D68060}",
             {Tqv(0, "TQVLaser X", 50), Tqv(1, "TQVLaser Y", 50), Tqv(2, "TQVLaser Angle", 0, 360),
              Tqv(3, "TQVLaser Length", 50), Tqv(4, "TQVLaser Color", 0), Tqv(5, "TQVLaser Duration", 100)}),
      TqvRow("TQVTopograph", "Topograph", kPack1, "{3B0FB3FC-5C55-4629-B3C9-9F034A4A4FA8}",
             {Tqv(0, "TQVTopograph Line Spacing", 50), Tqv(1, "TQVTopograph Amplitude", 50),
              Tqv(2, "TQVTopograph Opacity", 50)}),
      TqvRow("TQVRain", "Rain", kPack2, "{B4FFA3F3-6016-45CB-9F3F-9A62CDEED038}",
             {Tqv(0, "TQVRain Size", 50), Tqv(1, "TQVRain Size", 50), Tqv(2, "TQVRain Size", 50)}),
      TqvRow("TQVFlame", "Flame", kPack2, "{34073E3E-0AA4-47A8-906D-1CE3DBA80B4B}",
             {Tqv(0, "TQVFlame Speed", 50), Tqv(1, "TQVFlame Height", 50)}),
      TqvRow("TQVSmoke", "Smoke", kPack2, "{198DA0D1-811D-4198-B6FF-587D09A1338B}",
             {Tqv(0, "TQVSmoke Amount", 50), Tqv(1, "TQVSmoke Opacity", 50), Tqv(2, "TQVSmoke Direction", 50)}),
      TqvRow("TQVBlurEdges", "BlurEdges", kPack2, "{27F033D9-EC53-4A03-8447-57E786B86C0F}", SizeXY("TQVBlurEdges")),
      TqvRow("TQVBubbles", "Bubbles", kPack2, "{ACE7FB4F-3AAD-4771-8B85-4FE915EF496B}", SizeXY("TQVBubbles"), true,
             32 * 720 * 480 + 1048576),
      TqvRow("TQVGlint", "Glint", kPack1, "{28546AC9-A02F-4EDE-B489-C9BDA4087474}",
             {Tqv(0, "TQVGlint Size", 50), Tqv(1, "TQVGlint X", 50), Tqv(2, "TQVGlint Y", 50),
              Tqv(3, "TQVGlint Duration", 25)}),
      TqvRow("TQVWitnessProtection", "WitnessProtection", kPack1, "{D49108C4-00B8-46DA-B906-0C29F5B590CA}",
             SizeXY("TQVWitnessProtection")),
      TqvRow("TQVDreamBorder", "DreamBorder", kPack2, "{638C9380-C23D-41FE-9407-38A693AB79B6}",
             {Tqv(0, "TQVDreamBorder_Param0", 50), Tqv(1, "TQVDreamBorder_Param1", 50)}),
      TqvRow("TQVPixelFixer", "PixelFixer", kPack1, "{03FBB570-50A2-43E7-A669-D3540AD01BBB}",
             {Tqv(0, "TQVPixelFixer Size", 50), Tqv(1, "TQVPixelFixer X", 50), Tqv(2, "TQVPixelFixer Y", 50),
              Tqv(3, "TQVPixelFixer Guide", 0)}),
      TqvRow("TQVEdgeDetector", "EdgeDetector", kPack2, "{9A38D127-6B75-445A-B420-11E8B0E53B44}",
             {Tqv(0, "TQVEdgeDetector Param0", 50), Tqv(1, "TQVEdgeDetector Param1", 50),
              Tqv(2, "TQVEdgeDetector Param2", 0)}),
      TqvRow("TQVZoom", "Zoom", kPack1, "{88726BD7-5976-4083-ABE5-792F633B2CEF}", SizeXY("TQVZoom"), false),
      TqvRow("TQVMedian", "Median", kPack1, "{914D9C04-E731-48E1-BF67-A55712A508C7}", {Tqv(0, "TQVMedian Size", 50)}),
      TqvRow("TQVHeat", "Heat", kPack1, "{22233962-EC55-4D25-BAD5-2EEAF11148E4}",
             {Tqv(0, "TQVHeat Height", 100), Tqv(1, "TQVHeat Intensity", 50)}, false),
      TqvRow("TQVSoftFocus", "SoftFocus", kPack1, "{B9DF406A-36FD-4B9E-89EB-97B01457CDAA}",
             {Tqv(0, "TQVSoftFocus Blur", 50), Tqv(1, "TQVSoftFocus Blend", 50)}),
      TqvRow("TQVScope", "Scope", kPack2, "{72B94FE2-D5A6-45F4-8E7E-C637E1182887}",
             {Tqv(0, "TQVScope Radius", 50), Tqv(1, "TQVScope Displacement", 50), Tqv(2, "TQVScope Sharpness", 50)}),
      TqvRow("TQVExtremeBlackAndWhite", "Extreme Black and White", kPack2, "{1C7F518F-C33F-4568-BF85-D7084981018B}",
             {Tqv(0, "TQVExtremeBlackAndWhite White", 50), Tqv(1, "TQVExtremeBlackAndWhite Smoothness", 50),
              Tqv(2, "TQVExtremeBlackAndWhite Blend", 0)}),
      TqvRow("TQVExtremeContrast", "Extreme Contrast", kPack2, "{91D03F34-9F19-4817-905C-852EF7442C0D}",
             {Tqv(0, "Black Limit", 50), Tqv(1, "Blend", 50)}),
      TqvRow("TQVSparkleByColor", "SparkleByColor", kPack2, "{2AA13FE7-B654-4901-8C39-170D8C7FE0F7}",
             {Tqv(0, "TQVSparkleByColor Red", 50), Tqv(1, "TQVSparkleByColor Green", 50),
              Tqv(2, "TQVSparkleByColor Blue", 50), Tqv(3, "TQVSparkleByColor Blend", 50)},
             true, kFixedMemory),
      TqvRow("TQV16x9", "16x9", kPack1, "{DD6C00AF-67EB-4180-A53D-80E9354959BF}", {}, false),
      TqvRow("TQVFunhouse", "Funhouse", kPack1, "{F4062445-0165-45D6-8C38-B48E45CC502F}", SizeXY("TQVFunhouse"),
             false),
      TqvRow("TQVSpins", "Spins", kPack2, "{F5DD3806-F0B5-434F-BEDD-0635D12EF6FE}", SizeXY("TQVSpins"), false),
      TqvRow("TQVOneColor", "OneColor", kPack1, "{13433561-EAD3-443C-B1B4-5F0B1B006082}",
             {Tqv(0, "TQVOneColor Size", 50), Tqv(1, "TQVOneColor X", 50), Tqv(2, "TQVOneColor Y", 50),
              Tqv(3, "TQVOneColor Blend", 50)}),
      TqvRow("TQVExtremeColor", "ExtremeColor", kPack2, "{EA46AF2A-2419-40B4-8EF5-6059D38B24DE}",
             {Tqv(0, "TQVExtremeColor Red", 50), Tqv(1, "TQVExtremeColor Green", 50),
              Tqv(2, "TQVExtremeColor Blue", 50), Tqv(3, "TQVExtremeColor Smoothness", 50),
              Tqv(4, "TQVExtremeColor Blend", 50)}),
      TqvRow("TQVSunset", "Sunset", kPack2, "{DCFC9138-C5C7-444F-8EBC-AFA2266E4E04}", SizeXY("TQVSunset"), true,
             kFixedMemory),
      TqvRow("TQVTunnel", "Tunnel", kPack1, "{662D8491-896E-4CE2-B863-450CC867216F}", SizeXY("TQVTunnel"), false),
      TqvRow("TQVMoonlight", "Moonlight", kPack1, "{976AC1D6-26F5-4BC1-9E80-AD895ECB7EEC}", SizeXY("TQVMoonlight")),
      TqvRow("TQVCrosseyed", "Crosseyed", kPack2, "{99CC7AC0-6D7B-4C9F-8251-5C612A972EC3}",
             {Tqv(0, "TQVCrosseyed_Param0", 50), Tqv(1, "TQVCrosseyed_Param1", 50)}, false),
      TqvRow("TQVSpotlight", "Spotlight", kPack2, "{581E6DA1-55F4-401A-8054-CCC517DB582F}", SizeXY("TQVSpotlight")),

      // The Brellin family.
      {"BrellinFancyFrame", Family::kBrellin, "Brellin Effects",
       {{"Fancy Frame", "{4EDBD040-5EF4-11D9-ADF0-000AE69C1D0A}", 1, 12}}, brellinCalls, 1,
       {{N, 0, "Width", 10, 0.1, 0, 50, 0},          {C, 1, "Frame Type", 0, 0, 0, 0, 4},
        {B, 2, "Smooth Ellipse", 1, 0, 0, 0, 0},      {N, 3, "Horz Size", 1, 0.1, 0, 1, 0},
        {N, 4, "Vert Size", 1, 0.1, 0, 1, 0},         {N, 5, "Horz Position", 0, 0.1, -50, 50, 0},
        {N, 6, "Vert Position", 0, 0.1, -50, 50, 0},  {N, 7, "Top", 171, 1, 0, 255, 0},
        {N, 8, "Left", 190, 1, 0, 255, 0},            {N, 9, "Right", 190, 1, 0, 255, 0},
        {N, 10, "Bottom", 143, 1, 0, 255, 0},         {B, 11, "Use Border Color", 0, 0, 0, 0, 0},
        {N, 12, "Red", 255, 1, 0, 255, 0},            {N, 13, "Green", 255, 1, 0, 255, 0},
        {N, 14, "Blue", 255, 1, 0, 255, 0},           {N, 15, "Transparency", 50, 1, 0, 100, 0},
        {C, 16, "Type", 0, 0, 0, 0, 4},               {N, 17, "Horz. Size", 1, 0.1, 0, 3, 0},
        {N, 18, "Vert. Size", 1, 0.1, 0, 3, 0},       {N, 19, "Horz. Position", 0, 0.1, -10, 10, 0},
        {N, 20, "Vert. Position", 0, 0.1, -10, 10, 0}}},
      {"BrellinDeFlicker", Family::kBrellin, "Brellin Effects",
       {{"DeFlicker", "{1ECB6166-1AE7-447E-A383-47D37B4F9F6A}", 1, 8}}, brellinCalls, 1,
       {{N, 0, "Frames", 3, 1, 1, 10, 0}, {B, 1, "Ignore", 0, 0, 0, 0, 0}}},

      // The strobe family.
      {"QuarlithTrailStrobe", Family::kStrobe, "Quarlith",
       {{"Trail Strobe", "{A11EC30C-82DB-4159-83A6-C23F5418B139}", 1, 4}}, trailCalls, 2,
       {Interval("Interval"), {I, 2, "Trail Count", 4, 1, 0, 10, 0}, {C, 3, "Trail Shape", 0, 0, 0, 0, 3},
        {B, 4, "Hold", 0, 0, 0, 0, 0}}},
      {"QuarlithWarpStrobe", Family::kStrobe, "Quarlith",
       {{"Time Warp", "{78A649BC-C5FE-4256-8525-6A351F401B38}", 1, -1}}, warpCalls, 2,
       {Interval("Interval"), {N, 2, "Warp Duration", 90, 0.001, 0, 100, 0}}},
      {"QuarlithFlashStrobe", Family::kStrobe, "Quarlith",
       {{"Strobe Light", "{AD05C8E5-79E2-43FE-B1C0-9E674DD98EBB}", 1, 4}}, strobeCalls, 2,
       {Interval("Interval"),
        {N, 2, "Flash Duration", 1, 0.001, 0, 100, 0},
        Percent(3, "Flash Brightness", 50),
        Percent(4, "Scene Darkness", 50),
        {B, 5, "Hold Flash", 1, 0, 0, 0, 0},
        {B, 6, "Hold Scene", 1, 0, 0, 0, 0}}},
      {"QuarlithStrobe", Family::kStrobe, "Quarlith",
       {{"Freeze Frame", "{B507B2D4-915B-44AB-AB7C-A466A14AB69B}", 1, -1}}, strobeCalls, 2,
       {Interval("Interval (in Seconds)")}},

      // The art family.
      ArtRow("QuarlithPastelPaint", "Pastel Sketch", "{6AD2EF9E-BC15-4F13-B9E8-0A49EFA7F497}", true, 1,
             {Byte(1, "PaperRed", 205), Byte(2, "PaperGreen", 127), Byte(3, "PaperBlue", 50),
              Percent(4, "Density", 66), Percent(5, "Blend", 0)}),
      ArtRow("QuarlithLineDrawing", "LineDrawing", "{5AB24452-0031-407A-9DB1-A7DD7257785A}", true, 1,
             {Byte(1, "PaperRed", 205), Byte(2, "PaperGreen", 127), Byte(3, "PaperBlue", 50), Byte(4, "PenRed", 205),
              Byte(5, "PenGreen", 127), Byte(6, "PenBlue", 50), Percent(7, "Density", 66)}),
      ArtRow("QuarlithMetal", "Metallic", "{D3653343-A440-4612-A035-3CE2C5746741}", true, 2,
             {Byte(1, "Red", 205), Byte(2, "Green", 127), Byte(3, "Blue", 50), Percent(4, "Shine", 66),
              Percent(5, "Complexity", 32), Percent(6, "Offset", 32), Percent(7, "Metal", 50),
              Percent(8, "Picture", 50)}),
      ArtRow("QuarlithColorCorrect", "ColorBalance", "{E04C9807-0B95-4B29-A58D-7FB8A6A6002C}", false, 1,
             {Byte(1, "Red", 205), Byte(2, "Green", 127), Byte(3, "Blue", 50), Percent(4, "Boost", 0, -100),
              Percent(5, "Adjust Red", 0, -100), Percent(6, "Adjust GREEN", 0, -100),
              Percent(7, "Adjust Blue", 0, -100)}),
      ArtRow("QuarlithColorCycle", "Color Cycle", "{07ACDE95-A1D5-499D-B5EF-CA729C8B7629}", false, 1,
             {Percent(1, "Rate", 50), Percent(2, "Offset", 0), Percent(3, "Threshold", 50)}),

      // The adapter: two effects of one name, one and two inputs.
      {"vextralumarel", Family::kAdapter, "Vextra",
       {{"Lumarel", "{7F2BA0A9-2C12-4A43-B000-684929B96356}", 1, 13},
        {"Lumarel", "{284DFC5A-C93C-4064-941E-880C6452A021}", 2, 13}},
       adapterCalls, 1, {{video::kDataParameter, 0, "Custom", 0, 0, 0, 0, 0}}},
  };
}

}  // namespace

// The returned reference stays valid while the tests run, and repeated calls see the same rows in
// the same order, which the sweep relies on when it turns a row back into its index.
const std::vector<DeliverableRow>& SuiteRows() {
  // Being local to the function, the table is built when first asked for, and the language makes
  // that first build happen once even if several threads call together.
  static const std::vector<DeliverableRow> rows = MakeRows();
  return rows;
}

// Returns copies in table order, so a caller may change or keep them without touching the shared
// table. A family with no rows gives an empty vector.
std::vector<DeliverableRow> FamilyRows(Family family) {
  std::vector<DeliverableRow> rows;
  for (const DeliverableRow& row : SuiteRows())
    if (row.family == family) rows.push_back(row);
  return rows;
}

// Looks the name up and answers from the family alone: true for "vextralumarel", the one adapter
// row. The sweep then expects a failed render and an untouched output at 24 bits. False for a TQV
// name does not say that it takes such frames; the sweep leaves that family out of its 24-bit
// cases by a separate test.
bool Refuses24BitFrames(const std::string& deliverable) {
  for (const DeliverableRow& row : SuiteRows())
    if (row.deliverable == deliverable) return row.family == Family::kAdapter;
  // A name that is not in the table counts as not refusing, so a misspelt name goes unnoticed
  // here.
  return false;
}

// GoogleTest finds this overload through the namespace of the row type, so it has to stay in
// videotest. Without it a parameter would be printed as raw bytes in test listings and failure
// messages.
void PrintTo(const DeliverableRow& row, std::ostream* os) { *os << row.deliverable; }

std::string FamilyName(Family family) {
  // There is no default label, so a compiler that checks switches over enumerations can point out
  // a family added without a name here.
  switch (family) {
    case Family::kTqv: return "TQV";
    case Family::kBrellin: return "Brellin";
    case Family::kStrobe: return "strobe";
    case Family::kArt: return "art";
    case Family::kAdapter: return "adapter";
  }
  // Reached only by a value that matches none of the cases; it keeps the function from ending
  // without a result.
  return "?";
}

}  // namespace videotest
