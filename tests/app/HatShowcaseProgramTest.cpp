// `roofshot showcase hats` headless: every hat of the catalogue shown once, each in a picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"

namespace fs = std::filesystem;
using TestSupport::Quote;

namespace {
// Reads raw bytes, so pictures are compared as files. A missing file gives an empty string, which
// is why existence is checked first.
std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(HatShowcaseProgramTest, EveryMeshIsShownInEveryColourEachInItsOwnPicture) {
    const fs::path dir = fs::temp_directory_path() / ("roofshot-hats-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto run = TestSupport::RunProgram("showcase hats --headless --screenshot-dir " + Quote(dir.string()));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("hat ", 0) == 0) lines.push_back(line);
    // An ASSERT, because front, back and index 5 below need a filled list.
    ASSERT_EQ(lines.size(), 12u) << run.output; // 3 meshes x 4 colours in the level catalogue
    EXPECT_EQ(lines.front(), "hat 1/12 HatCylinder #222222FF");
    // Colours change fastest, four to a mesh. Hat 6 has index 5: 5 / 4 = 1 is the second mesh and
    // 5 % 4 = 1 its second colour.
    EXPECT_EQ(lines[5], "hat 6/12 HatCone #C23B22FF");
    EXPECT_EQ(lines.back(), "hat 12/12 HatBox #F2C14EFF");

    for (int i = 1; i <= 12; ++i) EXPECT_TRUE(fs::exists(dir / ("hat-" + std::to_string(i) + ".png"))) << i;
    EXPECT_NE(Contents(dir / "hat-1.png"), Contents(dir / "hat-2.png")) << "another colour, another picture";
    // Hat 5 has index 4, the second mesh in the first colour, so it differs from hat 1 by mesh
    // alone.
    EXPECT_NE(Contents(dir / "hat-1.png"), Contents(dir / "hat-5.png")) << "another mesh, another picture";
    fs::remove_all(dir);
}
