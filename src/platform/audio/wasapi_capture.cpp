// Windows: what the default output plays, through WASAPI's loopback capture. Every COM object
// lives only in the thread that made it: listing and opening on the caller's, the stream itself
// on the listening thread, from its first Read on.
#include "platform/audio/capture_backend.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <thread>

namespace {

constexpr const char* LOOPBACK_NAME = "loopback";
// The buffer the server keeps for us: ample, as Read takes what has come every few milliseconds.
constexpr REFERENCE_TIME BUFFER_DURATION = 100 * 10'000;  // 100 ms in 100 ns units
// Spelled out here, as the import libraries of some toolchains lack them.
constexpr GUID FLOAT_SUBFORMAT = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr PROPERTYKEY FRIENDLY_NAME_KEY = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},
                                           14};

template <class TInterface>
class TComPtr {
public:
    TComPtr() = default;
    ~TComPtr() { Reset(); }
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;

    TInterface* operator->() const { return pointer; }
    TInterface** Out()
    {
        Reset();
        return &pointer;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    explicit operator bool() const { return pointer != nullptr; }
    void Reset()
    {
        if (pointer) pointer->Release();
        pointer = nullptr;
    }

private:
    TInterface* pointer = nullptr;
};

// COM for the calling thread for as long as it lives; a thread already in another apartment
// keeps it.
class TComScope {
public:
    TComScope() : initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~TComScope()
    {
        if (initialised) CoUninitialize();
    }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

private:
    bool initialised;
};

std::string Utf8(const wchar_t* text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

bool DefaultOutput(TComPtr<IMMDevice>& device)
{
    TComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                enumerator.OutVoid()))) {
        return false;
    }
    return SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.Out()));
}

std::string FriendlyName(IMMDevice* device)
{
    TComPtr<IPropertyStore> store;
    if (FAILED(device->OpenPropertyStore(STGM_READ, store.Out()))) return {};
    PROPVARIANT value;
    PropVariantInit(&value);
    std::string name;
    if (SUCCEEDED(store->GetValue(FRIENDLY_NAME_KEY, &value)) && value.vt == VT_LPWSTR) name = Utf8(value.pwszVal);
    PropVariantClear(&value);
    return name;
}

// The shared-mode format of the device, as its loopback delivers it.
bool MixFormat(IMMDevice* device, TComPtr<IAudioClient>& client, WAVEFORMATEX*& format)
{
    if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.OutVoid()))) return false;
    return SUCCEEDED(client->GetMixFormat(&format));
}

bool IsFloat(const WAVEFORMATEX& format)
{
    if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE) return false;
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    return IsEqualGUID(extensible.SubFormat, FLOAT_SUBFORMAT);
}

class TWasapiCapture final : public TCaptureBackend {
public:
    ~TWasapiCapture() override { Close(); }

    std::string_view Name() const override { return "wasapi"; }

    bool Connect() override
    {
        TComScope com;
        TComPtr<IMMDevice> device;
        return DefaultOutput(device);
    }

    void Disconnect() override { Close(); }

    std::vector<TSoundSource> Sources() override
    {
        TComScope com;
        TComPtr<IMMDevice> device;
        if (!DefaultOutput(device)) return {};
        return {{LOOPBACK_NAME, "Monitor of " + FriendlyName(device.operator->()), true}};
    }

    bool Open(const std::string& name, TCaptureFormat& format) override
    {
        Close();
        if (name != LOOPBACK_NAME) return false;
        TComScope com;
        TComPtr<IMMDevice> device;
        TComPtr<IAudioClient> client;
        WAVEFORMATEX* mix = nullptr;
        if (!DefaultOutput(device) || !MixFormat(device.operator->(), client, mix)) return false;
        format = {static_cast<int>(mix->nSamplesPerSec), mix->nChannels};
        // A trial here, where a failure can still be told: Wine 8, for one, takes a loopback
        // stream but has no capture service for it.
        TComPtr<IAudioCaptureClient> capture;
        const bool works =
            SUCCEEDED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, BUFFER_DURATION, 0,
                                         mix, nullptr)) &&
            SUCCEEDED(client->GetService(__uuidof(IAudioCaptureClient), capture.OutVoid()));
        CoTaskMemFree(mix);
        if (!works) return false;
        channels = format.channels;
        opened = true;
        return true;
    }

    bool Read(std::vector<float>& frames) override
    {
        if (!opened) return false;
        if (!stream && !StartStream()) return false;
        // The loopback signals no events: it is polled, twice a block.
        std::this_thread::sleep_for(std::chrono::milliseconds(CAPTURE_BLOCK_MS / 2));
        UINT32 packet = 0;
        while (true) {
            if (FAILED(stream->capture->GetNextPacketSize(&packet))) return false;
            if (packet == 0) return true;
            BYTE* data = nullptr;
            UINT32 count = 0;
            DWORD flags = 0;
            if (FAILED(stream->capture->GetBuffer(&data, &count, &flags, nullptr, nullptr))) return false;
            const std::size_t values = std::size_t{count} * static_cast<std::size_t>(channels);
            if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) || !data) {
                frames.insert(frames.end(), values, 0.0f);
            } else if (stream->isFloat) {
                const auto* samples = reinterpret_cast<const float*>(data);
                frames.insert(frames.end(), samples, samples + values);
            } else {
                const auto* samples = reinterpret_cast<const std::int16_t*>(data);
                for (std::size_t i = 0; i < values; ++i) frames.push_back(samples[i] / 32768.0f);
            }
            if (FAILED(stream->capture->ReleaseBuffer(count))) return false;
        }
    }

    void Close() override
    {
        stream.reset();
        opened = false;
    }

private:
    // The listening thread's apartment and the objects made in it.
    struct TStream {
        TComScope com;
        TComPtr<IMMDevice> device;
        TComPtr<IAudioClient> client;
        TComPtr<IAudioCaptureClient> capture;
        bool isFloat = false;

        ~TStream()
        {
            if (client) client->Stop();
        }
    };

    bool StartStream()
    {
        auto made = std::make_unique<TStream>();
        WAVEFORMATEX* mix = nullptr;
        if (!DefaultOutput(made->device) || !MixFormat(made->device.operator->(), made->client, mix)) return false;
        // The default output may have changed since Open: its format must be the one told.
        const bool same = static_cast<int>(mix->nChannels) == channels;
        made->isFloat = IsFloat(*mix);
        const bool pcm16 = !made->isFloat && mix->wBitsPerSample == 16;
        const HRESULT started = same && (made->isFloat || pcm16)
                                    ? made->client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK,
                                                               BUFFER_DURATION, 0, mix, nullptr)
                                    : E_FAIL;
        CoTaskMemFree(mix);
        if (FAILED(started) ||
            FAILED(made->client->GetService(__uuidof(IAudioCaptureClient), made->capture.OutVoid())) ||
            FAILED(made->client->Start())) {
            return false;
        }
        stream = std::move(made);
        return true;
    }

    int channels = 0;
    bool opened = false;
    std::unique_ptr<TStream> stream;
};

}  // namespace

std::vector<std::unique_ptr<TCaptureBackend>> MakeCaptureBackends()
{
    std::vector<std::unique_ptr<TCaptureBackend>> backends;
    backends.push_back(std::make_unique<TWasapiCapture>());
    return backends;
}
