/*
 * Runs the real program binary in an isolated environment built under the fixture's temporary
 * folder. SetUp makes the folders and frees any TConfig from an earlier test. Quillmere assembles
 * the argument list and environment and runs the process in the "cwd" folder. NewTask creates a
 * task over two fresh folders and returns the printed identifier. LoadTask then reads that task
 * back through a TConfig pointed at the same configuration folder.
 */
#include "tests/support/ControllerFixture.h"

#include <filesystem>

#include "libs/config/Config.h"
#include "libs/task/Task.h"

namespace fs = std::filesystem;

void TControllerFixture::SetUp() {
  // All five folders must exist before the environment names them.
  for (const char* d : {"home", "run", "tmp", "cwd", "config"}) fs::create_directories(FDir / d);
  TConfig::FreeInstance();
}

void TControllerFixture::TearDown() { TConfig::FreeInstance(); }

// QM_BIN_DIR is supplied at build time.
std::string TControllerFixture::QuillmerePath() { return std::string(QM_BIN_DIR) + "/quillmere"; }

std::vector<std::string> TControllerFixture::Environment() const {
  // Only these variables are passed, with a fixed PATH and LANG, so nothing from the caller's
  // environment reaches the process.
  return {"HOME=" + (FDir / "home"), "XDG_RUNTIME_DIR=" + (FDir / "run"), "TMPDIR=" + (FDir / "tmp"), "LANG=C",
          "PATH=/usr/bin:/bin", "QUILLMERE_CONFIG_DIR=" + (FDir / "config")};
}

TProcessResult TControllerFixture::Quillmere(const std::vector<std::string>& args,
                                             const std::vector<std::string>& extraEnv) {
  std::vector<std::string> argv{QuillmerePath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = Environment();
  // Extra entries come after the defaults.
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  return RunProcess(argv, env, FDir / "cwd");
}

std::string TControllerFixture::MakeFolder(const std::string& rel) {
  fs::create_directories(FDir / rel);
  return FDir / rel;
}

std::string TControllerFixture::NewTask(const std::string& name, const std::vector<std::string>& moreArgs) {
  // The folders live under "<name>/src" and "<name>/dst", so distinct names keep tasks apart.
  std::vector<std::string> args{"new", name, "--source", MakeFolder(name + "/src"), "--target",
                                MakeFolder(name + "/dst")};
  args.insert(args.end(), moreArgs.begin(), moreArgs.end());
  const TProcessResult r = Quillmere(args);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // The command prints the new identifier followed by a line break; Chomp removes it.
  return Chomp(r.Out);
}

std::unique_ptr<TTask> TControllerFixture::LoadTask(const std::string& id) {
  // The singleton is rebuilt on every load so that nothing cached earlier hides what the process
  // has since written.
  TConfig::FreeInstance();
  TConfigFolderSources sources;
  sources.OverrideDir = FDir / "config";
  TConfig::GetInstance()->SetConfigFolderSources(sources);
  auto task = std::make_unique<TTask>();
  task->SetID(id);
  if (!task->Load()) return nullptr;
  return task;
}

std::string Chomp(const std::string& text) {
  // Removes at most one trailing "\n": "0001\n" becomes "0001", "a\n\n" becomes "a\n", and empty
  // text stays empty.
  return !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
}
