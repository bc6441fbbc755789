// Looks at a screenshot (binary PPM) the way the end-to-end test needs: how many pixels of a rectangle have a
// colour, where a note of a colour lies, how much text of a colour there is, and a fingerprint of a rectangle
// to see it change. Rectangles are given as x y w h in pixels and clipped to the picture.
//
//   screen_probe count <file.ppm> <rect> <r> <g> <b> <tolerance>
//       the number of pixels whose channels are each within the tolerance of the colour
//   screen_probe find <file.ppm> <rect> <r> <g> <b> <tolerance>
//       "x y" of the middle of the first three pixels in a row of the colour; exits 1 when there are none
//   screen_probe text <file.ppm> <rect> <r> <g> <b> <background r> <g> <b>
//       the number of pixels of text in the colour over the background: small anti-aliased text rarely reaches
//       its full colour, so this counts pixels on the blend between the two, at least a quarter of the way
//   screen_probe print <file.ppm> <rect>
//       a fingerprint of the rectangle's pixels

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool readPpm(const char* path, Picture& picture)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> picture.width >> picture.height >> maximum;
    if (!in || magic != "P6" || maximum != 255 || picture.width <= 0 || picture.height <= 0)
        return false;
    in.get(); // the single white space after the header
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    return static_cast<size_t>(in.gcount()) == picture.rgb.size();
}

struct Rect {
    int x0, y0, x1, y1; // x1, y1 exclusive
};

Rect clip(const Picture& picture, int x, int y, int w, int h)
{
    Rect r{x, y, x + w, y + h};
    if (r.x0 < 0)
        r.x0 = 0;
    if (r.y0 < 0)
        r.y0 = 0;
    if (r.x1 > picture.width)
        r.x1 = picture.width;
    if (r.y1 > picture.height)
        r.y1 = picture.height;
    return r;
}

// Whether the pixel is background and colour mixed, with at least a quarter of the colour.
bool blends(const uint8_t* pixel, const int* colour, const int* background)
{
    double along = 0.0;
    double length = 0.0;
    for (int c = 0; c < 3; ++c) {
        along += static_cast<double>(pixel[c] - background[c]) * (colour[c] - background[c]);
        length += static_cast<double>(colour[c] - background[c]) * (colour[c] - background[c]);
    }
    const double share = along / length;
    if (share < 0.25)
        return false;
    for (int c = 0; c < 3; ++c) {
        const double expected = background[c] + share * (colour[c] - background[c]);
        if (std::abs(pixel[c] - expected) > 12.0)
            return false;
    }
    return true;
}

bool matches(const uint8_t* pixel, const int* colour, int tolerance)
{
    for (int c = 0; c < 3; ++c) {
        if (std::abs(pixel[c] - colour[c]) > tolerance)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: screen_probe count|find|print <file.ppm> <x> <y> <w> <h> [<r> <g> <b> <tol>]\n");
        return 2;
    }
    const std::string command = argv[1];
    Picture picture;
    if (!readPpm(argv[2], picture)) {
        std::fprintf(stderr, "screen_probe: cannot read %s as a binary PPM\n", argv[2]);
        return 2;
    }
    const Rect r = clip(picture, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));

    if (command == "print") {
        uint64_t hash = 1469598103934665603ull;
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x) {
                for (int c = 0; c < 3; ++c)
                    hash = (hash ^ picture.at(x, y)[c]) * 1099511628211ull;
            }
        }
        std::printf("%016llx\n", static_cast<unsigned long long>(hash));
        return 0;
    }
    if (argc < 11) {
        std::fprintf(stderr, "screen_probe: %s needs a colour and a tolerance\n", command.c_str());
        return 2;
    }
    const int colour[3] = {std::atoi(argv[7]), std::atoi(argv[8]), std::atoi(argv[9])};
    const int tolerance = std::atoi(argv[10]);

    if (command == "text") {
        if (argc < 13) {
            std::fprintf(stderr, "screen_probe: text needs a colour and a background\n");
            return 2;
        }
        const int background[3] = {std::atoi(argv[10]), std::atoi(argv[11]), std::atoi(argv[12])};
        long count = 0;
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x)
                count += blends(picture.at(x, y), colour, background) ? 1 : 0;
        }
        std::printf("%ld\n", count);
        return 0;
    }

    if (command == "count") {
        long count = 0;
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x)
                count += matches(picture.at(x, y), colour, tolerance) ? 1 : 0;
        }
        std::printf("%ld\n", count);
        return 0;
    }
    if (command == "find") {
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0 + 1; x + 1 < r.x1; ++x) {
                bool solid = true;
                for (int dx = -1; dx <= 1 && solid; ++dx)
                    solid = matches(picture.at(x + dx, y), colour, tolerance);
                if (solid) {
                    std::printf("%d %d\n", x, y);
                    return 0;
                }
            }
        }
        return 1;
    }
    std::fprintf(stderr, "screen_probe: unknown command %s\n", command.c_str());
    return 2;
}
