// vst2-host editor: opens a plug-in's editor offscreen, clicks into it and writes its picture
// as a PNG file.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"

namespace vsthost {
namespace {

bool WritePicturePng(const std::string& path, const Plugin::Picture& picture) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(picture.width) * 3);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const uint32_t p = picture.at(x, y);
        row[x * 3] = static_cast<png_byte>(p >> 16);
        row[x * 3 + 1] = static_cast<png_byte>(p >> 8);
        row[x * 3 + 2] = static_cast<png_byte>(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
}

}  // namespace

// vst2-host editor <plugin> <out.png> [--program P] [--param I=V]... [--click X,Y]...
int EditorCommand(int argc, char** argv) {
  if (argc < 4) return 2;
  std::string error;
  auto plugin = Plugin::Load(argv[2], &error);
  if (!plugin) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  plugin->Resume();
  if (!plugin->OpenEditor(nullptr)) {
    std::fprintf(stderr, "%s: the editor did not open\n", argv[2]);
    return 1;
  }
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    int a = 0;
    float v = 0.0f;
    int x = 0, y = 0;
    if (option == "--program" && std::sscanf(value.c_str(), "%d", &a) == 1) {
      plugin->SetProgram(a);
    } else if (option == "--param" && std::sscanf(value.c_str(), "%d=%f", &a, &v) == 2) {
      plugin->SetParam(a, v);
    } else if (option == "--click" && std::sscanf(value.c_str(), "%d,%d", &x, &y) == 2) {
      plugin->EditorClick(x, y);
    } else {
      std::fprintf(stderr, "unknown option %s %s\n", option.c_str(), value.c_str());
      return 2;
    }
  }
  const Plugin::Picture picture = plugin->EditorPicture();
  if (picture.pixels.empty() || !WritePicturePng(argv[3], picture)) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("%s: %d x %d editor, automation calls: %d\n", argv[3], picture.width, picture.height,
              plugin->record().automateCalls);
  plugin->CloseEditor();
  return 0;
}

}  // namespace vsthost
