// Links every web library the game uses and exercises each once; run under node by
// web/deps/check. Prints one line per library and exits non-zero when any of them fails.
#include <CLI/CLI.hpp>
#include <SDL.h>
#include <SDL_ttf.h>
#include <btBulletDynamicsCommon.h>
#include <glm/glm.hpp>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Raised only by Report; main derives the exit code from it.
int failures = 0;

void Report(const char* what, bool ok, const std::string& detail = {})
{
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what, detail.empty() ? "" : ": ",
                detail.c_str());
    if (!ok) ++failures;
}

void CheckSdl()
{
    // Events and timers need no video driver, so no page or display is required.
    const bool ok = SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) == 0;
    SDL_version v;
    SDL_GetVersion(&v);
    Report("SDL2", ok, std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                           std::to_string(v.patch) + (ok ? "" : std::string(" ") + SDL_GetError()));
}

// Renders a word with a real font, so SDL2_ttf and freetype both do some work. Each early return
// has already reported its failure.
void CheckTtf(const char* fontPath)
{
    if (TTF_Init() != 0) {
        Report("SDL2_ttf", false, TTF_GetError());
        return;
    }
    TTF_Font* font = TTF_OpenFont(fontPath, 24);
    if (font == nullptr) {
        Report("SDL2_ttf", false, TTF_GetError());
        return;
    }
    SDL_Surface* text = TTF_RenderUTF8_Blended(font, "Roofshot", SDL_Color{255, 255, 255, 255});
    // Eight letters at size 24 must come out wider than 24 px, so an empty picture fails. The
    // pointer is tested first because rendering returns null on failure.
    Report("SDL2_ttf + freetype", text != nullptr && text->w > 24,
           text ? std::to_string(text->w) + "x" + std::to_string(text->h) + " px" : TTF_GetError());
    SDL_FreeSurface(text);
    TTF_CloseFont(font);
    TTF_Quit();
}

void CheckSqlite()
{
    sqlite3* db = nullptr;
    // Each step runs only if the one before succeeded, and value stays 0 otherwise. The cleanup is
    // unconditional, as SQLite accepts a null statement and a connection that failed to open.
    bool ok = sqlite3_open(":memory:", &db) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "CREATE TABLE t(k TEXT PRIMARY KEY, v INTEGER);"
                                "INSERT INTO t VALUES('coins', 42);",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    int value = 0;
    sqlite3_stmt* stmt = nullptr;
    if (ok && sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = 'coins'", -1, &stmt, nullptr) ==
                  SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        value = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // An in-memory database cannot use WAL, so the build options are asked instead: 0 means
    // OMIT_WAL was not set.
    const bool wal = sqlite3_compileoption_used("OMIT_WAL") == 0;
    Report("SQLite", ok && value == 42 && wal,
           std::string(sqlite3_libversion()) + (wal ? ", WAL available" : ", no WAL"));
}

void CheckBullet()
{
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // The world keeps pointers to the objects above, so they are declared first and destroyed
    // after it.
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -10, 0));

    btStaticPlaneShape groundShape(btVector3(0, 1, 0), 0);
    btRigidBody ground(0, nullptr, &groundShape);
    world.addRigidBody(&ground);

    btSphereShape ballShape(0.5f);
    btVector3 inertia;
    ballShape.calculateLocalInertia(1, inertia);
    btDefaultMotionState motion(btTransform(btQuaternion::getIdentity(), btVector3(0, 5, 0)));
    btRigidBody ball(1, &motion, &ballShape, inertia);
    world.addRigidBody(&ball);
    // 180 steps of 1/60 s make 3 s. Falling 4.5 from y = 5 under gravity 10 takes about sqrt(2 *
    // 4.5 / 10) = 0.95 s, which leaves time to settle with the centre one radius, 0.5, above the
    // plane.
    for (int i = 0; i < 180; ++i) world.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    const float y = ball.getCenterOfMassPosition().y();
    // The bodies are declared after the world and so are destroyed before it; without removal it
    // would hold dangling pointers.
    world.removeRigidBody(&ball);
    world.removeRigidBody(&ground);
    // the ball has fallen and rests on the plane
    Report("Bullet", y > 0.4f && y < 0.6f, "ball at y=" + std::to_string(y));
}

void CheckHeaderLibraries()
{
    // exceptions are caught (-fexceptions)
    bool caught = false;
    try {
        (void)nlohmann::json::parse("{\"broken\":");
    } catch (const nlohmann::json::parse_error&) {
        caught = true;
    }
    const auto doc = nlohmann::json::parse(R"({"level": 3})");
    Report("nlohmann-json, exceptions", caught && doc.at("level") == 3);

    CLI::App app{"check"};
    int level = 0;
    app.add_option("--level", level);
    bool parsed = true;
    try {
        // The false says that the text does not begin with a program name.
        app.parse("--level 7", false);
    } catch (const CLI::ParseError&) {
        parsed = false;
    }
    Report("CLI11", parsed && level == 7);

    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8); the tolerance covers float rounding.
    const glm::vec3 v = glm::normalize(glm::vec3(3, 0, 4));
    Report("glm", glm::abs(glm::length(v) - 1.0f) < 1e-6f);

    // a 2x2 picture through PNG and back
    const unsigned char pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::vector<unsigned char> png;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<unsigned char>*>(context);
            out->insert(out->end(), static_cast<unsigned char*>(data),
                        static_cast<unsigned char*>(data) + size);
        },
        &png, 2, 2, 3, pixels, 2 * 3);
    int w = 0, h = 0, n = 0;
    unsigned char* back =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 3);
    // PNG is lossless, so exact values are expected. At 3 bytes a pixel, index 4 is the green of
    // the second pixel and index 9 the red of the fourth, both 255 in the source.
    Report("stb", back != nullptr && w == 2 && h == 2 && back[4] == 255 && back[9] == 255);
    stbi_image_free(back);
}

} // namespace

int main(int argc, char** argv)
{
    // A failed check does not stop the next ones, so one run shows every library that reports a
    // failure.
    CheckSdl();
    CheckTtf(argc > 1 ? argv[1] : "/font.ttf");
    CheckSqlite();
    CheckBullet();
    CheckHeaderLibraries();
    SDL_Quit();
    std::printf("%s\n", failures == 0 ? "web libraries: all linked and working"
                                      : "web libraries: FAILED");
    return failures == 0 ? 0 : 1;
}
