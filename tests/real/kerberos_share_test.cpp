// A share listed with the user's Kerberos ticket and no password, against a
// real Samba domain controller that the test provisions and starts itself.
//
// The controller needs fixed ports (445, 88) and a name that resolves, so it
// runs in namespaces of its own (unshare: network, mount and PID): only
// loopback, a hosts file and Samba's system folders of the scratch folder
// mounted in place of the system's, and every process of it ends with the
// namespace's first process, whatever the outcome. The namespace gets its
// own /proc, so that a pid read inside names the same process there (the
// sanitizers' leak check reads /proc/PID/task by the pid it is given).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/real_parts.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

// Provisions the domain TAVRIK.TEST with the controller dc.tavrik.test and
// a share "share" of $S/shared, starts it, takes a ticket for its
// administrator with kinit and runs the lister ($1) as each case says,
// each in a session of its own (no terminal to ask a password on). Each
// case leaves NAME.out, NAME.err and NAME.status in $S/result; the
// ticket cache's service principals before and after are in
// cifs-before and cifs-after. $S is the current folder.
constexpr const char* kScript = R"sh(
set -eu
S=$PWD
L=$1
ip link set lo up
echo "127.0.0.1 dc.tavrik.test dc localhost" > hosts
mount --bind hosts /etc/hosts
# Whatever the controller keeps outside its own folders (sockets, pid files,
# logs written before it reads its configuration) stays in the scratch folder.
mkdir -p result system/run system/lib system/log system/cache
for kept in run:/run/samba lib:/var/lib/samba log:/var/log/samba cache:/var/cache/samba; do
    [ -d "${kept#*:}" ] || continue
    mount --bind "system/${kept%%:*}" "${kept#*:}"
done
: > empty.conf
samba-tool domain provision -s "$S/empty.conf" --realm=TAVRIK.TEST --domain=TAVRIK \
    --server-role=dc --dns-backend=NONE --adminpass="$ADMIN_PASSWORD" --host-name=dc \
    --host-ip=127.0.0.1 --targetdir="$S/dc" --option="interfaces=lo" \
    --option="bind interfaces only=yes" > provision.log 2>&1
sed -i "s|^\[global\]|[global]\n\tlog file = $S/dc/log.%m\n\tpanic action =|" dc/etc/smb.conf
printf '[share]\n\tpath = %s/shared\n\tread only = yes\n' "$S" >> dc/etc/smb.conf
cat > krb5.conf <<EOF
[libdefaults]
    default_realm = TAVRIK.TEST
    dns_lookup_realm = false
    dns_lookup_kdc = false
    rdns = false
[realms]
    TAVRIK.TEST = {
        kdc = 127.0.0.1
    }
[domain_realm]
    .tavrik.test = TAVRIK.TEST
EOF
export KRB5_CONFIG="$S/krb5.conf" KRB5CCNAME="FILE:$S/ticket"
samba -s dc/etc/smb.conf -i --no-process-group > samba.log 2>&1 &
# The controller answers Kerberos, then SMB, a few seconds after its start.
for i in $(seq 300); do
    echo "$ADMIN_PASSWORD" | kinit administrator@TAVRIK.TEST > kinit.log 2>&1 && break
    sleep 0.1
done
klist > /dev/null
# The port answers before the controller takes Kerberos sessions on it; a
# probe with a ticket cache of its own waits for that, so that the lister's
# cache holds only what the lister itself asked for.
for i in $(seq 300); do
    (echo > /dev/tcp/127.0.0.1/445) 2> /dev/null && break
    sleep 0.1
done
echo "$ADMIN_PASSWORD" | KRB5CCNAME="FILE:$S/probe-ticket" kinit administrator@TAVRIK.TEST > probe.log 2>&1
for i in $(seq 300); do
    KRB5CCNAME="FILE:$S/probe-ticket" smbclient --use-kerberos=required //dc.tavrik.test/share -c ls \
        >> probe.log 2>&1 < /dev/null && break
    sleep 0.1
done
run() {
    name=$1
    shift
    status=0
    setsid "$L" -a "??????" "$@" > "result/$name.out" 2> "result/$name.err" < /dev/null || status=$?
    echo "$status" > "result/$name.status"
}
klist | grep -o 'cifs/[^ ]*' > result/cifs-before || true
run no-user smb://dc.tavrik.test/share
klist | grep -o 'cifs/[^ ]*' > result/cifs-after || true
run named-user -U administrator smb://dc.tavrik.test/share
kdestroy
run no-ticket -U administrator smb://dc.tavrik.test/share
)sh";

TEST(KerberosShare, ListsWithTheTicketAndNoPassword) {
    if (::geteuid() != 0) TAVRIK_REAL_PART_MISSING("a domain controller in namespaces of its own needs root");
    for (const char* program : {"unshare", "samba", "samba-tool", "kinit", "ip", "smbclient"}) {
        if (find_program(program).empty())
            TAVRIK_REAL_PART_MISSING(std::string("no ") + program +
                                     " (Debian packages util-linux, samba-ad-dc, samba-ad-provision, krb5-user, "
                                     "iproute2, smbclient)");
    }
    TempTree scratch;
    scratch.file("dc-root/shared/seen.txt", "seen");
    scratch.file("dc-root/shared/folder/inner.txt", "inner");
    const std::string root = scratch.path("dc-root");
    const std::string script = scratch.file("domain.sh", kScript);
    // A guard against a hang: provisioning takes about 5 s.
    const ProgramResult run =
        run_program({find_program("env"), "ADMIN_PASSWORD=Tavrik-Dc-Admin-1", find_program("unshare"), "--net",
                     "--mount", "--pid", "--fork", "--kill-child", "--mount-proc", "bash", script, TAVRIK_LIST_PATH},
                    scratch.root(), root, std::chrono::seconds(180));
    ASSERT_EQ(run.status, 0) << run.err << "\nkinit: " << read_file(root + "/kinit.log");
    const std::string url = "smb://dc.tavrik.test/share";
    const std::string listing = url + "/folder\n" + url + "/folder/inner.txt\n" + url + "/seen.txt\n";
    const auto result = [&](const std::string& name) { return read_file(root + "/result/" + name); };
    const auto sorted_lines = [](const std::string& text) {
        std::vector<std::string> lines = split_lines(text);
        std::sort(lines.begin(), lines.end());
        std::string joined;
        for (const std::string& line : lines) joined += line + "\n";
        return joined;
    };
    struct Case {
        const char* name;
        const char* status;
        bool listed;
    };
    for (const Case& c :
         {Case{"no-user", "0\n", true}, Case{"named-user", "0\n", true}, Case{"no-ticket", "1\n", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(result(std::string(c.name) + ".status"), c.status) << result(std::string(c.name) + ".err");
        EXPECT_EQ(sorted_lines(result(std::string(c.name) + ".out")), c.listed ? listing : "");
        if (c.listed) {
            EXPECT_EQ(result(std::string(c.name) + ".err"), "");
        }
    }
    // The lister's own run took the service ticket: it signed in by Kerberos.
    EXPECT_EQ(result("cifs-before"), "");
    EXPECT_EQ(result("cifs-after"), "cifs/dc.tavrik.test@TAVRIK.TEST\n");
}

}  // namespace
}  // namespace tavrik::testing
