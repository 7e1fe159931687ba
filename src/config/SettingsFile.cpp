#include "config/SettingsFile.h"

#include "config/OutputFormat.h"
#include "config/PreviousValues.h"
#include "config/XmlFile.h"
#include "config/XmlNames.h"
#include "platform/NamedValueStore.h"
#include "platform/ReplaceFile.h"
#include "common/EventLog.h"
#include "common/KeepBadFile.h"
#include "common/AppFolders.h"
#include "common/EventSink.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orva::config {

namespace {

constexpr const char* kConfigFile = "config.xml";
constexpr const char* kFormatFile = "format.dat";
constexpr off_t kWaveFormatHeadSize = 18;

bool isFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- reading config.xml -------------------------------------------------------------------

pugi::xml_node requiredChild(pugi::xml_node parent, const char* name)
{
    pugi::xml_node child = FindChild(parent, name);
    if (!child)
        throw SettingsFileError(std::string("config.xml: element \"") + name + "\" is missing under \"" +
                                parent.name() + "\"");
    return child;
}

const char* requiredText(pugi::xml_node element, const char* name)
{
    pugi::xml_attribute a = FindAttribute(element, name);
    if (!a)
        throw SettingsFileError(std::string("config.xml: attribute \"") + name + "\" of \"" + element.name() +
                                "\" is missing");
    return a.value();
}

int requiredInt(pugi::xml_node element, const char* name)
{
    return XmlInt32(requiredText(element, name));
}
bool requiredBool(pugi::xml_node element, const char* name)
{
    return XmlBool(requiredText(element, name));
}

// The first `count` child elements, by position: their names are not looked at.
std::vector<pugi::xml_node> firstChildren(pugi::xml_node parent, size_t count)
{
    std::vector<pugi::xml_node> children = ChildElements(parent);
    if (children.size() < count)
        throw SettingsFileError(std::string("config.xml: \"") + parent.name() + "\" has " +
                                std::to_string(children.size()) + " entries, " + std::to_string(count) + " are needed");
    children.resize(count);
    return children;
}

int channelValue(pugi::xml_node channel, const char* name)
{
    return requiredInt(requiredChild(channel, name), "Value");
}

void readChannel(pugi::xml_node node, const std::string& outputPath, ChannelEntry& e)
{
    e.Name = ShortText(requiredText(node, "Name"));
    e.Ch = channelValue(node, "Ch");
    e.Card = channelValue(node, "Card");
    e.Volume = channelValue(node, "Volume");
    e.Folder = StoredFolder(requiredText(requiredChild(node, "Folder"), "Value"), outputPath);
    e.Mode = channelValue(node, "Mode");
    e.VOXLevel = channelValue(node, "VOXLevel");
    e.VOXTime = channelValue(node, "VOXTime");
    e.DelIfSmaller = channelValue(node, "DelIfSmaller");
    // Settings from before the pre-roll existed recorded without one, and go on doing so.
    const pugi::xml_node preRoll = FindChild(node, "PreRoll");
    e.PreRoll = preRoll ? std::clamp(requiredInt(preRoll, "Value"), 0, kMaxPreRollMs) : 0;
}

void readGeneral(pugi::xml_node root, SettingsRecord& r)
{
    const pugi::xml_node password = requiredChild(root, "Password");
    r.PasswordKey = requiredText(password, "Key");
    r.PasswordSettings = requiredBool(password, "Settings");
    r.PasswordExit = requiredBool(password, "Exit");
    r.PasswordBrowser = requiredBool(password, "Browser");
    r.OutputPath = std::string(requiredText(requiredChild(root, "Output"), "Path"));
    r.Mask = std::string(requiredText(requiredChild(root, "AutoNames"), "Mask"));
    r.AGCEnabled = requiredBool(requiredChild(root, "AGC"), "Enabled");
    const pugi::xml_node window = requiredChild(root, "Window");
    r.Status = requiredBool(window, "Status");
    r.Toolbar = requiredBool(window, "Toolbar");
    r.Stayontop = requiredBool(window, "Stayontop");
    r.Columns = requiredInt(window, "Columns");
    // Came later, and only once the user has placed the window.
    r.WindowLeft = 0;
    r.WindowTop = 0;
    r.WindowWidth = 0;
    r.WindowHeight = 0;
    const pugi::xml_attribute width = FindAttribute(window, "Width");
    const pugi::xml_attribute height = FindAttribute(window, "Height");
    if (width && height && XmlInt32(width.value()) > 0 && XmlInt32(height.value()) > 0) {
        r.WindowWidth = XmlInt32(width.value());
        r.WindowHeight = XmlInt32(height.value());
        if (const pugi::xml_attribute a = FindAttribute(window, "Left"))
            r.WindowLeft = XmlInt32(a.value());
        if (const pugi::xml_attribute a = FindAttribute(window, "Top"))
            r.WindowTop = XmlInt32(a.value());
    }
}

void readMp3(pugi::xml_node root, SettingsRecord& r)
{
    const pugi::xml_node mp3 = requiredChild(root, "MP3");
    r.Bitrate = requiredInt(mp3, "Bitrate");
    r.AvgBitrate = requiredInt(mp3, "AvgBitrate");
    r.Mode = requiredInt(mp3, "Mode");
    r.VBRMax = requiredInt(mp3, "VBRMax");
    r.VBRQuality = requiredInt(mp3, "VBRQuality");
    r.CRC = requiredBool(mp3, "CRC");
}

// The web console came later; a file without it, or without one of its values, keeps the default.
void readWeb(pugi::xml_node root, SettingsRecord& r)
{
    r.Web = WebSettings{};
    const pugi::xml_node web = FindChild(root, "Web");
    if (!web)
        return;
    if (pugi::xml_attribute a = FindAttribute(web, "Address"))
        r.Web.Address = a.value();
    if (pugi::xml_attribute a = FindAttribute(web, "Port"))
        r.Web.Port = XmlInt32(a.value());
    if (pugi::xml_attribute a = FindAttribute(web, "Certificate"))
        r.Web.Certificate = a.value();
    if (pugi::xml_attribute a = FindAttribute(web, "Key"))
        r.Web.Key = a.value();
    if (pugi::xml_attribute a = FindAttribute(web, "Insecure"))
        r.Web.Insecure = XmlBool(a.value());
    if (pugi::xml_attribute a = FindAttribute(web, "Hosts"))
        r.Web.Hosts = a.value();
    if (pugi::xml_attribute a = FindAttribute(web, "SessionHours"))
        r.Web.SessionHours = XmlInt32(a.value());
}

// Came later; a file without them (or without one of their values) means the defaults.
void readOpusAndFlac(pugi::xml_node root, SettingsRecord& r)
{
    const OpusSettings opus;
    const FlacSettings flac;
    r.OpusBitrate = opus.bitrate;
    r.OpusComplexity = opus.complexity;
    r.FlacLevel = flac.level;
    if (pugi::xml_node node = FindChild(root, "Opus")) {
        if (pugi::xml_attribute a = FindAttribute(node, "Bitrate"))
            r.OpusBitrate = XmlInt32(a.value());
        if (pugi::xml_attribute a = FindAttribute(node, "Complexity"))
            r.OpusComplexity = XmlInt32(a.value());
    }
    if (pugi::xml_node node = FindChild(root, "Flac"))
        if (pugi::xml_attribute a = FindAttribute(node, "Level"))
            r.FlacLevel = XmlInt32(a.value());
}

// TimeAlign and Overlap came later than the rest; files without them keep the defaults.
void readRecording(pugi::xml_node root, SettingsRecord& r)
{
    const pugi::xml_node recording = requiredChild(root, "Recording");
    r.SamplingRate = requiredInt(recording, "SamplingRate");
    r.Codec = requiredInt(recording, "Codec");
    r.Autostart = requiredBool(recording, "AutoStart");
    r.SplitInterval = requiredInt(recording, "SplitInterval");
    if (pugi::xml_attribute a = FindAttribute(recording, "TimeAlign"))
        r.TimeAlign = XmlBool(a.value());
    if (pugi::xml_attribute a = FindAttribute(recording, "Overlap"))
        r.Overlap = XmlInt32(a.value());
    const pugi::xml_node playback = requiredChild(root, "PlayBack");
    r.PlaybackCard = requiredInt(playback, "Card");
    r.PlaybackVolume = requiredInt(playback, "Volume");
    const pugi::xml_node cleanup = requiredChild(root, "Cleanup");
    r.Days = requiredInt(cleanup, "Days");
    // Both came later; a file without them, or with a value below 0, means the default.
    r.MinFreeMB = kMinFreeDefault;
    if (pugi::xml_attribute a = FindAttribute(cleanup, "MinFreeMB"))
        r.MinFreeMB = std::max(kMinFreeDefault, XmlInt32(a.value()));
    r.CompressionWorkers = 0;
    if (pugi::xml_node compression = FindChild(root, "Compression"))
        if (pugi::xml_attribute a = FindAttribute(compression, "Workers"))
            r.CompressionWorkers = std::max(0, XmlInt32(a.value()));
    readWeb(root, r);
    readOpusAndFlac(root, r);
}

void readChannelsAndCards(pugi::xml_node root, SettingsRecord& r)
{
    const pugi::xml_node channels = requiredChild(root, "Channels");
    r.Number = requiredInt(channels, "Number");
    const std::string outputPath = r.OutputPath;
    const auto entries = firstChildren(channels, kMaxChannels);
    for (int i = 0; i < kMaxChannels; ++i)
        readChannel(entries[i], outputPath, r.Channels[i]);
    const auto cards = firstChildren(requiredChild(root, "Cards"), kMaxChannels);
    for (int i = 0; i < kMaxChannels; ++i) {
        r.MixerLine[i] = requiredInt(cards[i], "Mixerline");
        const pugi::xml_attribute device = FindAttribute(cards[i], "Device");
        r.CardDevice[i] = device ? device.value() : "";
    }
}

// Came last; a file without it has no archive.
void readArchive(pugi::xml_node root, SettingsRecord& r)
{
    r.ArchiveDatabase.clear();
    r.ArchiveFolder.clear();
    r.ArchiveRecorder.clear();
    r.ArchiveKeepLocalDays = 0;
    const pugi::xml_node archive = FindChild(root, "Archive");
    if (!archive)
        return;
    if (pugi::xml_attribute a = FindAttribute(archive, "Database"))
        r.ArchiveDatabase = a.value();
    if (pugi::xml_attribute a = FindAttribute(archive, "Folder"))
        r.ArchiveFolder = a.value();
    if (pugi::xml_attribute a = FindAttribute(archive, "Recorder"))
        r.ArchiveRecorder = a.value();
    if (pugi::xml_attribute a = FindAttribute(archive, "KeepLocalDays"))
        r.ArchiveKeepLocalDays = XmlInt32(a.value());
}

// Up to 531 bytes; bytes the file does not have keep what the block held.
void readFormat(std::ifstream& in, SettingsRecord& r)
{
    FormatBlock block = r.Format;
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    if (in.bad())
        throw SettingsFileError("format.dat cannot be read");
    r.Format = block;
}

// ---- writing config.xml -------------------------------------------------------------------

void put(pugi::xml_node e, const char* name, const std::string& v)
{
    e.append_attribute(name).set_value(v.c_str());
}
void put(pugi::xml_node e, const char* name, int v)
{
    put(e, name, std::to_string(v));
}
void putBool(pugi::xml_node e, const char* name, bool v)
{
    put(e, name, std::string(XmlBoolText(v)));
}

void buildGeneral(pugi::xml_node root, const SettingsRecord& r)
{
    pugi::xml_node password = root.append_child("Password");
    put(password, "Key", r.PasswordKey);
    putBool(password, "Settings", r.PasswordSettings);
    putBool(password, "Exit", r.PasswordExit);
    putBool(password, "Browser", r.PasswordBrowser);
    put(root.append_child("Output"), "Path", r.OutputPath);
    put(root.append_child("Autonames"), "Mask", r.Mask);
    putBool(root.append_child("AGC"), "Enabled", r.AGCEnabled);
    pugi::xml_node window = root.append_child("Window");
    putBool(window, "Status", r.Status);
    putBool(window, "Toolbar", r.Toolbar);
    putBool(window, "Stayontop", r.Stayontop);
    put(window, "Columns", r.Columns);
    // Left out until the user places the window, so a file stays as earlier versions wrote it.
    if (r.WindowWidth > 0 && r.WindowHeight > 0) {
        put(window, "Left", r.WindowLeft);
        put(window, "Top", r.WindowTop);
        put(window, "Width", r.WindowWidth);
        put(window, "Height", r.WindowHeight);
    }
}

// After everything else, and only when chosen or changed: a file of a user who never picked
// them stays as the versions before them wrote it.
void buildOpusAndFlac(pugi::xml_node root, const SettingsRecord& r)
{
    const OpusSettings opus;
    if (r.Codec == int(OutputCodec::Opus) || r.OpusBitrate != opus.bitrate || r.OpusComplexity != opus.complexity) {
        pugi::xml_node node = root.append_child("Opus");
        put(node, "Bitrate", r.OpusBitrate);
        put(node, "Complexity", r.OpusComplexity);
    }
    if (r.Codec == int(OutputCodec::Flac) || r.FlacLevel != FlacSettings{}.level)
        put(root.append_child("Flac"), "Level", r.FlacLevel);
}

void buildMp3AndRecording(pugi::xml_node root, const SettingsRecord& r)
{
    pugi::xml_node mp3 = root.append_child("MP3");
    put(mp3, "Bitrate", r.Bitrate);
    put(mp3, "AvgBitrate", r.AvgBitrate);
    put(mp3, "Mode", r.Mode);
    put(mp3, "VBRMax", r.VBRMax);
    put(mp3, "VBRQuality", r.VBRQuality);
    putBool(mp3, "CRC", r.CRC);
    pugi::xml_node recording = root.append_child("Recording");
    put(recording, "SamplingRate", r.SamplingRate);
    put(recording, "Codec", r.Codec);
    putBool(recording, "Autostart", r.Autostart);
    put(recording, "SplitInterval", r.SplitInterval);
    putBool(recording, "TimeAlign", r.TimeAlign);
    put(recording, "Overlap", r.Overlap);
    pugi::xml_node playback = root.append_child("Playback");
    put(playback, "Card", r.PlaybackCard);
    put(playback, "Volume", r.PlaybackVolume);
    pugi::xml_node cleanup = root.append_child("Cleanup");
    put(cleanup, "Days", r.Days);
    // Left out while at their defaults, so a file stays as the versions before them wrote it
    // and keeps following the default if that ever changes.
    if (r.MinFreeMB != kMinFreeDefault)
        put(cleanup, "MinFreeMB", r.MinFreeMB);
    if (r.CompressionWorkers != 0)
        put(root.append_child("Compression"), "Workers", r.CompressionWorkers);
}

void buildChannel(pugi::xml_node channels, const ChannelEntry& e)
{
    pugi::xml_node channel = channels.append_child("Channel");
    put(channel, "Name", e.Name);
    put(channel.append_child("Ch"), "Value", e.Ch);
    put(channel.append_child("Card"), "Value", e.Card);
    put(channel.append_child("Volume"), "Value", e.Volume);
    put(channel.append_child("Folder"), "Value", e.Folder);
    put(channel.append_child("Mode"), "Value", e.Mode);
    put(channel.append_child("VOXLevel"), "Value", e.VOXLevel);
    put(channel.append_child("VOXTime"), "Value", e.VOXTime);
    put(channel.append_child("DelIfSmaller"), "Value", e.DelIfSmaller);
    put(channel.append_child("PreRoll"), "Value", e.PreRoll);
}

void buildChannelsAndCards(pugi::xml_node root, const SettingsRecord& r)
{
    pugi::xml_node channels = root.append_child("Channels");
    put(channels, "Number", r.Number);
    for (const ChannelEntry& e : r.Channels)
        buildChannel(channels, e);
    pugi::xml_node cards = root.append_child("Cards");
    for (int i = 0; i < kMaxChannels; ++i) {
        pugi::xml_node card = cards.append_child("Card");
        put(card, "MixerLine", r.MixerLine[i]);
        if (!r.CardDevice[i].empty())
            put(card, "Device", r.CardDevice[i]);
    }
}

// Left out while nothing is set, so a file stays as the versions before the archive wrote it.
void buildArchive(pugi::xml_node root, const SettingsRecord& r)
{
    if (r.ArchiveDatabase.empty() && r.ArchiveFolder.empty() && r.ArchiveRecorder.empty() &&
        r.ArchiveKeepLocalDays == 0)
        return;
    pugi::xml_node archive = root.append_child("Archive");
    put(archive, "Database", r.ArchiveDatabase);
    put(archive, "Folder", r.ArchiveFolder);
    put(archive, "Recorder", r.ArchiveRecorder);
    put(archive, "KeepLocalDays", r.ArchiveKeepLocalDays);
}

// Last, after everything older. Left out at the default, so a file stays as the versions
// before the web console wrote it.
void buildWeb(pugi::xml_node root, const SettingsRecord& r)
{
    if (r.Web == WebSettings{})
        return;
    pugi::xml_node web = root.append_child("Web");
    put(web, "Address", r.Web.Address);
    put(web, "Port", r.Web.Port);
    put(web, "Certificate", r.Web.Certificate);
    put(web, "Key", r.Web.Key);
    if (r.Web.Insecure)
        putBool(web, "Insecure", true);
    if (!r.Web.Hosts.empty())
        put(web, "Hosts", r.Web.Hosts);
    if (r.Web.SessionHours != WebSettings{}.SessionHours)
        put(web, "SessionHours", r.Web.SessionHours);
}

// ---- previous-version import -------------------------------------------------------------

void importGeneral(const PreviousValues& v, SettingsRecord& r)
{
    r.OutputPath = v.Text("outfolder", r.OutputPath);
    r.PasswordKey = v.Text("pass", "");
    r.Mask = v.Text("namingrule", kDefaultMask);
    r.PasswordSettings = v.Boolean("settpass", false);
    r.PasswordBrowser = v.Boolean("logspass", false);
    r.PasswordExit = v.Boolean("exitpass", false);
    r.AGCEnabled = v.Boolean("agc", false);
    r.SamplingRate = v.Integer("samplerate", 5);
    r.Status = v.Boolean("status", true);
    r.Columns = v.Integer("columns", 1);
    r.Number = v.Integer("num", 1);
    r.SplitInterval = v.Integer("interval", 4);
    r.Days = v.Integer("cleanuptime", 100);
    r.TimeAlign = v.Boolean("timealign", false);
    r.Autostart = v.Boolean("startrecording", false);
    r.Toolbar = v.Boolean("toolbar", true);
    r.Stayontop = v.Boolean("stayontop", false);
}

void importPlaybackAndMp3(const PreviousValues& v, SettingsRecord& r)
{
    r.PlaybackCard = v.Integer("pcard", 0);
    r.PlaybackVolume = v.Integer("pvolume", -3000);
    r.Bitrate = v.Integer("bitrate", 5);
    r.AvgBitrate = v.Integer("avgbitrate", 5);
    r.Codec = v.Integer("codec", 0);
    r.Mode = v.Integer("mp3mode", 0);
    r.VBRMax = v.Integer("vbrmax", 0);
    r.VBRQuality = v.Integer("vbrquality", 5);
    r.CRC = v.Boolean("mp3crc", true);
}

// The old version had no volume value for a channel it never configured: such channels
// import with volume 0, unlike a fresh start's 32768.
void importChannel(const PreviousValues& v, int n, const std::string& outputPath, ChannelEntry& e)
{
    const std::string key = "channel" + std::to_string(n);
    e.Card = v.Integer(key + "card", 0);
    e.Ch = v.Integer(key + "ch", 0);
    e.Name = ShortText(v.Text(key + "name", "Channel" + std::to_string(n)));
    e.Volume = v.Integer(key + "volume", 0);
    e.Folder = StoredFolder(v.Text(key + "folder", outputPath), outputPath);
    e.Mode = v.Integer(key + "mode", 1);
    e.VOXLevel = v.Integer(key + "voxlevel", 5);
    e.VOXTime = v.Integer(key + "voxtime", 2);
    e.DelIfSmaller = v.Integer(key + "deltime", 1);
    e.PreRoll = 0; // the old version recorded without one
}

// A stored block shorter than 531 bytes replaces the head of the default block.
void importFormat(const PreviousValues& v, SettingsRecord& r)
{
    FormatBlock block = DefaultFormat(SampleRateFromIndex(r.SamplingRate));
    std::vector<std::uint8_t> bytes;
    if (v.Binary("format", kFormatSize, bytes))
        std::copy(bytes.begin(), bytes.end(), block.begin());
    r.Format = block;
}

// ---- LoadSettings steps -------------------------------------------------------------------

// The folders, one level at a time. A level that cannot be made is passed over here; the
// file that needs it reports the failure when it is written.
void createFolders(const std::string& common)
{
    common::EnsureFolderTree(common, 0700);
    std::string path = common == "/" ? std::string() : common;
    for (const char* level : {"/Quennick", "/ORVA", "/2.0"}) {
        path += level;
        ::mkdir(path.c_str(), 0755);
    }
    for (const char* sub : {"/Logs", "/Data", "/Recordings"})
        ::mkdir((path + sub).c_str(), 0755);
}

// The file the read failed on: format.dat when the error names it, config.xml otherwise.
std::string brokenFile(const std::string& base, const std::string& reason)
{
    return base + (reason.rfind(kFormatFile, 0) == 0 ? kFormatFile : kConfigFile);
}

// A broken settings file is set aside before anything can write the defaults over it, so one
// typo never costs a whole channel setup. Returns the sentence for the log and the message.
std::string keepBrokenFile(const std::string& path)
{
    try {
        return "The unreadable file was kept as " + common::KeepBadFile(path) + ".";
    } catch (const std::exception& e) {
        return std::string("The unreadable file could not be kept: ") + e.what() + ".";
    }
}

// A format.dat shorter than a format's fixed head (cut to nothing by a crash or a full disk)
// does not say which format it held; the head would be part file, part default. The default
// format is used and the file set aside, where the next close would otherwise overwrite it.
void checkFormatLength(SettingsRecord& record)
{
    const std::string path = record.BaseFolder + kFormatFile;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size >= kWaveFormatHeadSize)
        return;
    record.Format = DefaultFormat(SampleRateFromIndex(record.SamplingRate));
    std::string line = "format.dat holds " + std::to_string(st.st_size) +
                       " bytes, less than a recording format; the default format is used instead. " +
                       keepBrokenFile(path);
    try {
        WriteFormatFile(record);
    } catch (const std::exception& e) {
        line += std::string(" ") + e.what();
    }
    common::WriteLog(line);
}

// Something other than a file where a settings file belongs (a folder made by mistake) can be
// neither read nor replaced at the close; it is set aside. Returns true when it was there.
bool setAsideIfNoFile(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && isFile(path)))
        return false;
    const std::size_t slash = path.find_last_of('/');
    common::WriteLog("Settings file " + path.substr(slash + 1) + " is not a file. " + keepBrokenFile(path));
    return true;
}

void loadFromFiles(SettingsRecord& record)
{
    common::WriteLog("Loading settings...");
    try {
        ReadSettingsFile(record.BaseFolder, record);
        checkFormatLength(record);
    } catch (const std::exception& e) {
        const std::string kept = keepBrokenFile(brokenFile(record.BaseFolder, e.what()));
        common::WriteLog(std::string("Settings not loaded: ") + e.what() + ". " + kept);
        common::Sink().ShowError(kSettingsErrorCaption, std::string(kSettingsCorruptText) + "\n\n" + kept);
        SetDefaults(record);
        ApplyNewInstallationDefaults(record);
    }
}

} // namespace

void ReadSettingsFile(const std::string& folder, SettingsRecord& record)
{
    // format.dat first: without it the pair is incomplete and nothing else is worth reading.
    std::ifstream format(folder + kFormatFile, std::ios::binary);
    if (!format)
        throw SettingsFileError("format.dat cannot be opened");
    pugi::xml_document doc;
    try {
        LoadXmlDocument(folder + kConfigFile, doc);
    } catch (const std::runtime_error& e) {
        throw SettingsFileError(e.what());
    }
    const pugi::xml_node root = doc.document_element();
    SettingsRecord r = record;
    readGeneral(root, r);
    readMp3(root, r);
    readRecording(root, r);
    readChannelsAndCards(root, r);
    readArchive(root, r);
    readFormat(format, r);
    record = r;
}

void WriteSettingsFile(const SettingsRecord& r)
{
    const std::string base = r.BaseFolder;
    if (base.empty())
        throw std::runtime_error("Cannot save settings: the settings folder is not known");
    // The folder may have been removed while the program ran; settings must not be lost
    // for that.
    common::EnsureFolderTree(base, 0755);
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("ORVA");
    put(root, "Version", "3");
    buildGeneral(root, r);
    buildMp3AndRecording(root, r);
    buildChannelsAndCards(root, r);
    buildArchive(root, r);
    buildWeb(root, r);
    buildOpusAndFlac(root, r);
    SaveXmlDocument(doc, base + kConfigFile, 0600);
    WriteFormatFile(r);
}

std::string CreateSettingsFolders()
{
    createFolders(common::CommonDataFolder());
    return common::BaseFolderPath();
}

void WriteFormatFile(const SettingsRecord& record)
{
    const FormatBlock format = record.Format;
    platform::ReplaceFileContents(record.BaseFolder + kFormatFile, std::string(format.begin(), format.end()), 0644);
}

void ApplyNewInstallationDefaults(SettingsRecord& record)
{
    record.Codec = 1;
    // Full volume: the player's slider is the one place to turn it down. Older settings keep
    // the -30 dB they were given.
    record.PlaybackVolume = 0;
}

void LoadSettings(SettingsRecord& record)
{
    const std::string base = CreateSettingsFolders();
    record.BaseFolder = base;
    record.LogsFolder = base + "Logs";
    record.DataFolder = base + "Data";
    SetDefaults(record);
    setAsideIfNoFile(base + kConfigFile);
    if (setAsideIfNoFile(base + kFormatFile) && isFile(base + kConfigFile)) {
        // The settings themselves are still there: read them with the default format rather
        // than lose them for want of their pair.
        try {
            WriteFormatFile(record);
        } catch (const std::exception& e) {
            common::WriteLog(e.what());
        }
    }
    if (isFile(base + kConfigFile) && isFile(base + kFormatFile)) {
        loadFromFiles(record);
        return;
    }
    // A config.xml without its format.dat is not read, and the next close would write the
    // defaults over it.
    if (isFile(base + kConfigFile))
        common::WriteLog("Settings not loaded: format.dat is missing. " + keepBrokenFile(base + kConfigFile));
    const auto previous = platform::NamedValueStore::Open(common::NamedValuesPath("ORVA"));
    if (!previous) {
        ApplyNewInstallationDefaults(record);
        return;
    }
    common::WriteLog("Import settings from previous version...");
    ImportPreviousSettings(*previous, record);
}

bool ImportPreviousSettings(SettingsRecord& record)
{
    const auto previous = platform::NamedValueStore::Open(common::NamedValuesPath("ORVA"));
    if (!previous)
        return false;
    ImportPreviousSettings(*previous, record);
    return true;
}

void ImportPreviousSettings(const platform::NamedValueStore& store, SettingsRecord& record)
{
    const PreviousValues values(store);
    values.ReportProblems();
    importGeneral(values, record);
    importPlaybackAndMp3(values, record);
    const std::string outputPath = record.OutputPath;
    for (int n = 0; n < kMaxChannels; ++n)
        importChannel(values, n, outputPath, record.Channels[n]);
    for (int n = 0; n < kMaxChannels; ++n)
        record.MixerLine[n] = values.Integer("card" + std::to_string(n) + "mixerline", 0);
    importFormat(values, record);
    record.Overlap = 0; // the old version had no overlap
}

} // namespace orva::config
