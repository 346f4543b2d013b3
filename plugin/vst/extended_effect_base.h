// Adds the extended requests (25 to 79) to EffectBase, their defaults, and one
// wrapper per host request. Threads as for EffectBase: host requests are sent
// from whichever thread calls the wrapper (normally the host's control thread).
#pragma once

#include "plugin/vst/effect_base.h"

// A concrete plug-in derives from this and overrides only the requests it answers. The inline
// defaults reply false or 0, which for these requests means not handled or not supported.
class ExtendedEffectBase : public EffectBase {
  public:
    using EffectBase::EffectBase;

    // Overrides the base dispatcher so that requests 25 to 79 reach the virtuals declared below.
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt) override;
    // Asks the host for MIDI when this is an instrument or takes MIDI events.
    void resume() override;

    // By default every parameter may be automated and no text is turned into a parameter value.
    // Text entry therefore changes nothing until stringToParameter is overridden.
    virtual bool canParameterBeAutomated(int32_t index) { return true; }
    virtual bool stringToParameter(int32_t index, char* text) { return false; }
    virtual bool getParameterProperties(int32_t index, VstParameterProperties* properties) {
        return false;
    }
    virtual bool beginEdit(int32_t index);
    virtual bool endEdit(int32_t index);
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text) {
        return false;
    }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual int32_t beginLoadBank(VstPatchChunkInfo* info) { return 0; }
    virtual int32_t beginLoadProgram(VstPatchChunkInfo* info) { return 0; }
    virtual bool ioChanged();
    virtual float updateSampleRate();
    virtual int32_t updateBlockSize();
    virtual int32_t getInputLatency();
    virtual int32_t getOutputLatency();
    virtual bool getInputProperties(int32_t index, VstPinProperties* properties) { return false; }
    virtual bool getOutputProperties(int32_t index, VstPinProperties* properties) { return false; }
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input,
                                       VstSpeakerArrangement* output) {
        return false;
    }
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input,
                                       VstSpeakerArrangement** output);
    // False here reports that bypass, pan law and processing precision are not supported, and no
    // member is changed.
    virtual bool setBypass(bool onOff) { return false; }
    virtual bool setPanLaw(int32_t type, float value) { return false; }
    virtual bool setProcessPrecision(int32_t precision) { return false; }
    // By default the plug-in reports no MIDI channels in either direction.
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }
    virtual VstTimeInfo* getTimeInfo(int32_t filter);
    virtual int32_t getCurrentProcessLevel();
    virtual int32_t getAutomationState();
    // Thread: render (the host sends events just before processReplacing).
    virtual int32_t processEvents(VstEvents* events) { return 0; }
    // These reply 0 and keep no state.
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }
    virtual bool processVariableIo(VstVariableIo* io) { return false; }
    // Echoes the host's proposed total unchanged.
    virtual intptr_t setTotalSampleToProcess(intptr_t value) { return value; }
    virtual bool getHostVendorString(char* text);
    virtual bool getHostProductString(char* text);
    virtual int32_t getHostVendorVersion();
    virtual intptr_t hostVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);
    virtual bool canHostDo(char* text);
    virtual int32_t getHostLanguage();
    // Setting the synth flag also changes what getPlugCategory answers, since that method reads
    // the flag at call time. Set it before the host asks for the category.
    virtual void setIsSynth(bool state) { setFlag(effFlagsIsSynth, state); }
    virtual void setNoSoundInStop(bool state) { setFlag(effFlagsNoSoundInStop, state); }
    // A tail of 0 frames by default.
    virtual int32_t getTailSize() { return 0; }
    virtual void* getDirectory();
    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) {
        return 0;
    }
    // 1 yes, -1 no, 0 don't know.
    virtual int32_t canDo(char* text) { return 0; }
    // Reports the kVstVersion constant whatever the host's own version is.
    virtual int32_t getVstVersion() { return kVstVersion; }
    // With effFlagsIsSynth set the answer is kPlugCategSynth, otherwise 0.
    virtual int32_t getPlugCategory() { return hasFlag(effFlagsIsSynth) ? kPlugCategSynth : 0; }
    virtual int32_t getMidiProgramName(int32_t channel, VstMidiProgramName* name) { return 0; }
    // Returns -1 here, rather than the 0 of the neighbouring MIDI program requests.
    virtual int32_t getCurrentMidiProgram(int32_t channel, VstMidiProgramName* name) { return -1; }
    virtual int32_t getMidiProgramCategory(int32_t channel, VstMidiProgramCategory* category) {
        return 0;
    }
    virtual bool hasMidiProgramsChanged(int32_t channel) { return false; }
    virtual bool getMidiKeyName(int32_t channel, VstMidiKeyName* keyName) { return false; }
    virtual bool updateDisplay();
    virtual bool sizeWindow(int32_t width, int32_t height);
    virtual bool openFileSelector(VstFileSelect* selector);
    virtual bool closeFileSelector(VstFileSelect* selector);
    virtual int32_t getNextShellPlugin(char* name) { return 0; }
    virtual bool offlineRead(VstOfflineTask* task, int32_t option, bool readSource);
    virtual bool offlineWrite(VstOfflineTask* task, int32_t option);
    virtual bool offlineStart(VstAudioFile* files, int32_t count, int32_t newCount);
    virtual bool offlineGetCurrentPass();
    virtual bool offlineGetCurrentMetaPass();
    // The offline hooks decline with false.
    virtual bool offlineNotify(VstAudioFile* files, int32_t count, bool start) { return false; }
    virtual bool offlinePrepare(VstOfflineTask* tasks, int32_t count) { return false; }
    virtual bool offlineRun(VstOfflineTask* tasks, int32_t count) { return false; }
    virtual void wantMidi(int32_t filter);
    virtual int32_t tempoAt(int32_t position);
    virtual int32_t getNumAutomatableParameters();
    virtual int32_t getParameterQuantization();
    virtual bool needIdle();
    virtual AEffect* getPreviousPlug(int32_t input);
    virtual AEffect* getNextPlug(int32_t output);
    virtual int32_t willReplaceOrAccumulate();
    // Like the other flag setters, these go through setFlag with one flag constant each.
    virtual void setExtIsAsync(bool state) { setFlag(effFlagsExtIsAsync, state); }
    virtual void setExtHasBuffer(bool state) { setFlag(effFlagsExtHasBuffer, state); }
    virtual intptr_t setOutputSampleRate(float rate);
    virtual VstSpeakerArrangement* getInputSpeakerArrangement();
    virtual VstSpeakerArrangement* getOutputSpeakerArrangement();
    virtual intptr_t openWindow(VstWindow* window);
    virtual bool closeWindow(VstWindow* window);
    // Writes both fields directly rather than calling setBlockSize and setSampleRate, so an
    // override of either is not run on this path.
    virtual void setBlockSizeAndSampleRate(int32_t frames, float rate) {
        blockSize = frames;
        sampleRate = rate;
    }
    virtual bool getChunkFile(void* target);

  private:
    // Returns 0 without calling anything when no host callback was given, which keeps callHost's
    // rule that it runs only with hostCallback set. A 0 reply and an absent host look the same to
    // the caller.
    intptr_t askHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                     float opt = 0.0f) {
        return hostCallback ? callHost(opcode, index, value, ptr, opt) : 0;
    }
    // Any non-zero reply counts as yes, so an absent host counts as no.
    bool hostSaysYes(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                     float opt = 0.0f) {
        return askHost(opcode, index, value, ptr, opt) != 0;
    }
};
