#pragma once
// The machine's trust stores in a temporary root, kept by Debian's own
// update-ca-certificates: the selection list, the packaged and the local CA
// folders, /etc/ssl/certs with its links and bundle, and the hooks folder
// with the Java keystore's hook. The hook does what Debian's does once its
// trigger runs: it hands the added and removed certificates to the
// ca-certificates-java updater, here against a keystore of the tree (bound
// over /etc/ssl/certs/java in a mount namespace of its own, as the updater
// knows no other place). Where that cannot run (no root, no Java, no mount
// namespace) there is no tree: Missing() says why, for a skip, as a text
// stand-in for the keystore would pass where the real one fails. While dpkg
// is "busy" the hook keeps the change pending and fails, as Debian's does
// under a running apt.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/certstore/CertificateStore.h"
#include "support/TestSupport.h"

namespace corvane::test {

class DebianTrustTree {
public:
    static constexpr char kUpdateProgram[] = "/usr/sbin/update-ca-certificates";
    static constexpr char kJavaUpdater[] = "/usr/share/ca-certificates-java/ca-certificates-java.jar";

    // Empty when the tree can be built, else why not (for a skip).
    static std::string Missing() {
        if (!std::filesystem::exists(kUpdateProgram)) return std::string("no ") + kUpdateProgram;
        if (std::system("command -v openssl >/dev/null 2>&1 && command -v run-parts >/dev/null 2>&1") != 0)
            return "no openssl or run-parts";
        const std::string java = "the Java keystore's updater cannot run here: ";
        if (geteuid() != 0) return java + "it needs root, to bind the tree's keystore over /etc/ssl/certs/java";
        if (!std::filesystem::exists(kJavaUpdater))
            return java + "no " + kJavaUpdater + " (scripts/setup installs ca-certificates-java)";
        if (std::system("command -v java >/dev/null 2>&1 && command -v keytool >/dev/null 2>&1") != 0)
            return java + "no java or keytool (scripts/setup installs openjdk-17-jre-headless)";
        if (std::system("unshare -m --propagation private true >/dev/null 2>&1") != 0)
            return java + "no mount namespace of its own (unshare -m refused)";
        return {};
    }

    explicit DebianTrustTree(const std::string& root) : root_(root) {
        for (const char* folder : {"etc/ssl/certs/java", "usr/share/ca-certificates/mozilla",
                                   "usr/local/share/ca-certificates", "etc/ca-certificates/update.d"})
            std::filesystem::create_directories(root_ + "/" + folder);
        WriteFile(selectionFile(), "# the machine's selection\nmozilla/Packaged_Root.crt\n");
        WriteFile(updateProgram(),
                  "#!/bin/sh\n"
                  "exec " + std::string(kUpdateProgram) + " --certsconf '" + selectionFile() + "' --certsdir '" +
                      root_ + "/usr/share/ca-certificates' --localcertsdir '" + localFolder() +
                      "' --etccertsdir '" + linkFolder() + "' --hooksdir '" + root_ +
                      "/etc/ca-certificates/update.d' \"$@\"\n");
        ::chmod(updateProgram().c_str(), 0755);
        const std::string pending = root_ + "/java-pending";
        std::string hook = "#!/bin/sh\nset -e\ncat - >> '" + pending + "'\n";
        // As Debian's hook does while a package manager holds dpkg's lock: the
        // change waits in the pending list, and the hook fails with dpkg's words.
        hook += "if [ -e '" + busyMarker() + "' ]; then\n"
                "  echo 'dpkg: error: dpkg frontend lock was locked by another process with pid 4242' >&2\n"
                "  exit 2\n"
                "fi\n";
        hook += "unshare -m --propagation private sh -c 'mount --bind \"$0\" /etc/ssl/certs/java && "
                "exec java -Xmx64m -jar " + std::string(kJavaUpdater) + " -storepass changeit' '" + javaFolder() +
                "' < '" + pending + "' >/dev/null\n";
        hook += "rm -f '" + pending + "'\n";
        WriteFile(root_ + "/etc/ca-certificates/update.d/jks-keystore", hook);
        ::chmod((root_ + "/etc/ca-certificates/update.d/jks-keystore").c_str(), 0755);
    }

    // The system store's settings, as the service uses them, in this tree.
    FolderStoreSettings StoreSettings() const { return {localFolder(), {updateProgram()}, 120000, selectionFile()}; }

    // A packaged CA the machine trusts through its selection list.
    void AddPackaged(const std::string& pem) {
        WriteFile(root_ + "/usr/share/ca-certificates/mozilla/Packaged_Root.crt", pem);
    }
    // Runs the update as the package's own install would.
    bool Update() const { return std::system(("'" + updateProgram() + "' >/dev/null 2>&1").c_str()) == 0; }

    // Holds dpkg's lock as a running apt does, or lets it go.
    void SetDpkgBusy(bool busy) const {
        if (busy)
            WriteFile(busyMarker(), "");
        else
            std::filesystem::remove(busyMarker());
    }

    std::string linkFolder() const { return root_ + "/etc/ssl/certs"; }
    std::string localFolder() const { return root_ + "/usr/local/share/ca-certificates"; }
    std::string selectionFile() const { return root_ + "/etc/ca-certificates.conf"; }
    std::string updateProgram() const { return root_ + "/update-ca-certificates"; }
    std::string Bundle() const { return ReadFile(linkFolder() + "/ca-certificates.crt"); }

    // The keystore's listing (keytool -list -rfc).
    std::string JavaKeystore() const {
        const std::string out = root_ + "/keystore-listing";
        std::system(("keytool -list -rfc -keystore '" + javaFolder() + "/cacerts' -storepass changeit > '" + out +
                     "' 2>&1")
                        .c_str());
        return ReadFile(out);
    }

    // Every entry of /etc/ssl/certs that is a link, with where it points
    // ("name -> target"), and those whose target is gone.
    std::vector<std::string> Links(bool danglingOnly = false) const {
        std::vector<std::string> links;
        for (const auto& entry : std::filesystem::directory_iterator(linkFolder())) {
            if (!entry.is_symlink()) continue;
            if (danglingOnly && std::filesystem::exists(entry.path())) continue;
            links.push_back(entry.path().filename().string() + " -> " +
                            std::filesystem::read_symlink(entry.path()).string());
        }
        return links;
    }

private:
    std::string javaFolder() const { return root_ + "/etc/ssl/certs/java"; }
    std::string busyMarker() const { return root_ + "/dpkg-busy"; }

    std::string root_;
};

}  // namespace corvane::test
