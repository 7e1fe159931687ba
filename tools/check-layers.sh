#!/usr/bin/env bash
# Keeps the layers honest. From the bottom:
#   platform < common < config < mixer < engine < compress < archive < scheduler < system < browser
#   < web < shell < the windows (every ui/ folder; common/ui holds their shared widgets) < app
# The service program (daemon/) sits above shell beside the windows but includes none of them:
# it links without Qt.
# A file may include project headers from its own layer or below. Outside the ui/ folders and
# app/, no file includes a Qt header, and no window includes the capture, channel or writer
# classes: windows reach the running recorder only through system/RecordingSystem.h.
# The settings belong to the recorder: windows and app/ read them only through its Settings()
# and change them only through its commands, never by writing a field of the record (through
# Settings() or any other name), resetting it or holding a non-const reference to it.
# No file at all (tests, benches and fuzz targets included) keeps a settings record or device
# list in a variable every thread can reach: RecordingSystem owns the one in force as a member,
# and everyone else holds a record of their own or a value handed over.
set -uo pipefail
cd "$(dirname "$0")/.."

rank() {
    case "$1" in
    platform) echo 0 ;; common) echo 1 ;; config) echo 2 ;; mixer) echo 3 ;; engine) echo 4 ;;
    compress) echo 5 ;; archive) echo 6 ;; scheduler) echo 7 ;; system) echo 8 ;; browser) echo 9 ;;
    web) echo 10 ;; shell) echo 11 ;; ui | daemon) echo 12 ;; app) echo 13 ;; *) echo -1 ;;
    esac
}

# The layer of a file (src/engine/x.cpp -> engine; src/config/ui/y.cpp -> ui) or of an
# included header ("engine/Channel.h" -> engine, "config/ui/NamingRulesDialog.h" -> ui).
layer_of() {
    local p=${1#src/}
    case "$p" in
    app/*) echo app ;;
    daemon/*) echo daemon ;;
    */ui/* | ui/*) echo ui ;;
    *) echo "${p%%/*}" ;;
    esac
}

settings_field='(\bconfig(::config)?|\bSettings\(\))\.[A-Za-z_]+(\[[^]]*\])*(\.[A-Za-z_]+)*'
settings_write="${settings_field}[[:space:]]*(=[^=]|\+=|-=|\*=|/=|\+\+|--|\.(set|clear|assign|append|push_back|fill)\()"
settings_write+="|(\+\+|--)[[:space:]]*${settings_field}|\bSetDefaults[[:space:]]*\(|const_cast<[^>]*SettingsRecord"

fail=0
while IFS= read -r file; do
    own=$(layer_of "$file")
    own_rank=$(rank "$own")
    # A folder that is no layer would escape every rule below (a Qt header in src/widgets/ did).
    if [ "$own_rank" -lt 0 ]; then
        echo "$file: in no known layer; put it in one (windows' shared widgets: src/common/ui/)"
        fail=1
        continue
    fi
    while IFS= read -r line; do
        inc=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
        [[ "$inc" == */* ]] || continue
        dep=$(layer_of "src/$inc")
        dep_rank=$(rank "$dep")
        [ "$dep_rank" -lt 0 ] && continue
        if [ "$dep_rank" -gt "$own_rank" ]; then
            echo "$file: includes \"$inc\" from the higher layer $dep"
            fail=1
        fi
        if [ "$own" = daemon ] && [ "$dep" = ui ]; then
            echo "$file: the service program includes the window header \"$inc\""
            fail=1
        fi
        if [ "$own" = ui ] && [[ "$inc" =~ ^engine/(DeviceCapture|Channel|PcmRecordingWriter|CaptureThread|ChannelWriter|WriterThread)\.h ]]; then
            echo "$file: a window includes \"$inc\"; use system/RecordingSystem.h"
            fail=1
        fi
        # The recorder's parts (settings, devices, channels, schedule, services) are its own:
        # a window reaches each through RecordingSystem's commands.
        if [ "$own" = ui ] && [[ "$inc" =~ ^system/(Recorder[A-Z]|RecordingServices|DeviceWatch|SettingsReload|LiveListeners|CleanupThread) ]]; then
            echo "$file: a window includes \"$inc\"; use system/RecordingSystem.h"
            fail=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
    if [ "$own" != ui ] && [ "$own" != app ]; then
        if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q[A-Za-z]+|Qt[A-Za-z]*/[^>]*)>' "$file"; then
            echo "$file: a Qt header outside the windows"
            fail=1
        fi
    fi
    if [ "$own" = ui ] || [ "$own" = app ]; then
        if grep -nE "$settings_write" "$file" ||
            grep -nE '\bSettingsRecord[[:space:]]*&' "$file" | grep -vE '\bconst[[:space:]]+(config::)?SettingsRecord[[:space:]]*&'; then
            echo "$file: a window writes settings; use a command of system/RecordingSystem.h"
            fail=1
        fi
        if sed 's/config\.xml//g' "$file" | grep -nE '\bconfig::config\b|(^|[^:.A-Za-z0-9_])config\.[A-Za-z_]'; then
            echo "$file: a window reads the settings record itself; use RecordingSystem::Settings()"
            fail=1
        fi
    fi
done < <(find src app daemon -name '*.h' -o -name '*.cpp' | sort)

# A settings record or device list at namespace scope, static or extern: mutable state shared by
# every thread. The record the process once had was named config::config.
settings_types='((orva::)?config::)?(SettingsRecord|DeviceList)'
shared_record="^(inline[[:space:]]+|static[[:space:]]+|extern[[:space:]]+|thread_local[[:space:]]+)*${settings_types}[[:space:]]+[A-Za-z_][A-Za-z_0-9]*[[:space:]]*(;|\{|=|\[)"
shared_record+="|\b(static|extern|thread_local)[[:space:]]+(inline[[:space:]]+)?${settings_types}[[:space:]]+[A-Za-z_]"
while IFS= read -r file; do
    if grep -nE "$shared_record" "$file" ||
        grep -nE '::config\b([^:]|$)' "$file" | grep -vE '^[0-9]+:[[:space:]]*(namespace\b|\}|using[[:space:]]+namespace\b)'; then
        echo "$file: a settings record or device list every thread can reach; RecordingSystem owns the one in force"
        fail=1
    fi
done < <(find src app daemon tests bench fuzz -name '*.h' -o -name '*.cpp' | sort)

# No process-wide clock: whoever reads time is handed the program's clock by reference (see
# platform/Clock.h), so no accessor of a shared clock, no swappable clock pointer and no mutable
# clock object at namespace scope. A const clock of a file's own (a stand-in's) is allowed.
clock_types='((orva::)?platform::)?(Clock|SystemClock|ManualClock)'
shared_clock='\b(Set)?CurrentClock[[:space:]]*\('
shared_clock+="|^(const[[:space:]]+)?${clock_types}[[:space:]]*[*&][[:space:]]*[A-Za-z_][A-Za-z_0-9]*[[:space:]]*\\("
shared_clock+="|^(inline[[:space:]]+|static[[:space:]]+|extern[[:space:]]+|thread_local[[:space:]]+)*${clock_types}[[:space:]]*[*&]?[[:space:]]*[A-Za-z_][A-Za-z_0-9]*[[:space:]]*(;|\\{|=|\\[)"
shared_clock+="|\\b(static|extern|thread_local)[[:space:]]+(inline[[:space:]]+)?${clock_types}[[:space:]]*[*&]?[[:space:]]*[A-Za-z_]"
shared_clock+="|std::atomic<[[:space:]]*(const[[:space:]]+)?${clock_types}[[:space:]]*\\*"
while IFS= read -r file; do
    if grep -nE "$shared_clock" "$file"; then
        echo "$file: a clock every thread can reach; pass the program's clock by reference instead"
        fail=1
    fi
done < <(find src app daemon -name '*.h' -o -name '*.cpp' | sort)

# Types are named for what they do: no form-designer "T" prefix (MainWindow, DeviceCapture), no "E"
# prefix on exceptions.
if grep -rnE '^[[:space:]]*(class|struct)[[:space:]]+(T[A-Z][a-z]|T[A-Z]{2}|E[A-Z])[A-Za-z0-9_]*\b' src app daemon \
    --include='*.h' --include='*.cpp'; then
    echo "a type carries a T or E prefix; name it for what it does"
    fail=1
fi

if [ "$fail" -ne 0 ]; then
    echo "Layer check failed."
    exit 1
fi
echo "Layer check passed."
