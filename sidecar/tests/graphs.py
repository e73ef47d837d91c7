"""The preset graphs as the workstation sends them."""


def orvex_graph(bars=4, src_midi="[]", strength=0.0, preset="auto", root="C", text_numbers=False):
    number = (lambda v: str(v)) if text_numbers else (lambda v: v)
    return {"prompt": {
        "1": {"class_type": "DawMidiPromptNode", "inputs": {
            "prompt": "warm lofi keys", "bars": number(bars), "bpm": number(120.0), "root_key": root,
            "scale_degrees": "1, 2, b3, 4, 5, b6, b7", "instrument_preset": preset,
            "variation_strength": number(strength), "src_midi": src_midi}, "_meta": {"title": "DAW MIDI Prompt & Context"}},
        "2": {"class_type": "DawOrvexSamplerNode", "inputs": {
            "gguf_model": "", "instrument_preset": "auto", "temperature": number(-1.0), "delta_threshold": 0.6,
            "snap_to_scale": "false" if text_numbers else False, "max_tokens": number(0), "rhythm_feel": "auto",
            "midi_spec": ["1", 0]}, "_meta": {"title": "Orvex Local Sampler"}},
        "3": {"class_type": "DawNewMidiTrackOutput", "inputs": {"track_name_prefix": "AI MIDI", "midi_json": ["2", 0]},
              "_meta": {"title": "Output to New MIDI Track"}}}, "target_engine": "orvex"}


def sam_graph(source, prompt, output_dir, mode="both", spans="[]"):
    return {"prompt": {
        "1": {"class_type": "LoadAudio", "inputs": {"audio": source}, "_meta": {"title": "Source Clip (48kHz)"}},
        "2": {"class_type": "DawSamAudioNode", "inputs": {
            "prompt": prompt, "output_mode": mode, "spans_json": spans, "model_size": "base", "lite_mode": True,
            "output_dir": output_dir, "audio": ["1", 0]}, "_meta": {"title": "SAM Audio Separator"}},
        "3": {"class_type": "SaveAudio", "inputs": {"filename_prefix": "sam_target", "audio": ["2", 0]},
              "_meta": {"title": "Target Stem Track"}},
        "4": {"class_type": "SaveAudio", "inputs": {"filename_prefix": "sam_residual", "audio": ["2", 1]},
              "_meta": {"title": "Residual Stem Track"}}}, "target_engine": "sam_audio"}
