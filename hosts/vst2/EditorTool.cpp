// vst2-host editor: opens a plug-in's editor offscreen or in a window, clicks and drags in it,
// writes its picture as a PNG file and lists the calls the plug-in made to the host.
#include <png.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "platform/gui/x11/X11HostWindow.h"

namespace vsthost {
namespace {

constexpr int kDragSteps = 4;  // pointer moves between a drag's press and release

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

// vst2-host editor <plugin> <out.png> [--window] [--program P] [--param I=V]... [--click X,Y]...
//                  [--drag X,Y,X2,Y2]... [--drop-window]
// The steps run in the order given. With --window the editor opens in a window of $DISPLAY
// and clicks and drags reach it as the X server delivers a user's; --drop-window then
// destroys that window before the editor is closed, as some hosts do. Prints the picture's
// size, then every call the plug-in made to the host during the steps, one a line.
int EditorCommand(int argc, char** argv) {
  if (argc < 4) return 2;
  bool inWindow = false;
  for (int i = 4; i < argc; ++i) inWindow = inWindow || std::string(argv[i]) == "--window";
  std::string error;
  auto plugin = Plugin::Load(argv[2], &error);
  if (!plugin) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  plugin->Resume();
  std::unique_ptr<X11HostWindow> window;
  if (inWindow) {
    int width = 0, height = 0;
    if (!plugin->EditorSize(&width, &height) || (window = X11HostWindow::Create(width, height)) == nullptr) {
      std::fprintf(stderr, "%s: no editor size or no X display for its window\n", argv[2]);
      return 1;
    }
  }
  if (!plugin->OpenEditor(window ? window->handle() : nullptr)) {
    std::fprintf(stderr, "%s: the editor did not open\n", argv[2]);
    return 1;
  }
  // Idle calls as a host makes them while the window's events come in and are handled.
  auto settle = [&plugin, inWindow] {
    for (int i = 0; inWindow && i < 20; ++i) {
      plugin->IdleEditor();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  settle();
  plugin->RecordCalls(true);
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    int a = 0;
    float v = 0.0f;
    int x = 0, y = 0, toX = 0, toY = 0;
    bool taken = true;
    if (option == "--window") {
      continue;
    } else if (option == "--drop-window") {
      window.reset();
    } else if (option == "--program" && std::sscanf(value, "%d", &a) == 1) {
      plugin->SetProgram(a);
      ++i;
    } else if (option == "--param" && std::sscanf(value, "%d=%f", &a, &v) == 2) {
      plugin->SetParam(a, v);
      ++i;
    } else if (option == "--click" && std::sscanf(value, "%d,%d", &x, &y) == 2) {
      taken = inWindow ? window && window->click(x, y) : plugin->EditorClick(x, y);
      ++i;
    } else if (option == "--drag" && std::sscanf(value, "%d,%d,%d,%d", &x, &y, &toX, &toY) == 4) {
      taken = inWindow ? window && window->drag(x, y, toX, toY, kDragSteps) : plugin->EditorDrag(x, y, toX, toY, kDragSteps);
      ++i;
    } else {
      std::fprintf(stderr, "unknown option %s %s\n", option.c_str(), value);
      return 2;
    }
    if (!taken) std::fprintf(stderr, "%s %s: %s\n", option.c_str(), value, inWindow && !window ? "no window" : "not taken");
    settle();
  }
  const Plugin::Picture picture = plugin->EditorPicture();
  if (picture.pixels.empty() || !WritePicturePng(argv[3], picture)) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("%s: %d x %d editor, automation calls: %d\n", argv[3], picture.width, picture.height,
              plugin->record().automateCalls);
  for (const Plugin::Call& call : plugin->record().calls) {
    const char* name = Plugin::HostCallName(call.opcode);
    std::printf("host call %s index %d value %ld opt %g\n", name ? name : std::to_string(call.opcode).c_str(),
                call.index, static_cast<long>(call.value), static_cast<double>(call.opt));
  }
  plugin->CloseEditor();
  return 0;
}

}  // namespace vsthost
