"""What the benchmark scripts share: the repository, a Release build of the
programs they time, empty files and the load."""
import os
import subprocess

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build_targets(folder, targets):
    """Builds the targets in Release, without tests or the window, in the
    folder `folder` of the repository, and returns that build's path."""
    build = os.path.join(REPO, folder)
    subprocess.run(["cmake", "-S", REPO, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTAVRIK_TESTS=OFF", "-DTAVRIK_WINDOW=OFF", "-DTAVRIK_BENCH=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target"] + targets, check=True, stdout=subprocess.DEVNULL)
    return build


def touch(path):
    with open(path, "wb"):
        pass


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()
