#!/usr/bin/env python3
"""Plain NumPy reference of the Whisper computation, used by the engine's agreement tests.

It shares no code with the engine: its own reader of the ggml model file, the log-mel spectrogram
as the original Whisper computes it, the encoder, and the decoder run from scratch for every step
(no key/value cache), all in float64.

    whisper_ref.py MODEL AUDIO.f32 OUTDIR [--prompt ID,ID,...] [--steps N] [--offset FRAMES]

AUDIO.f32 holds 16 kHz mono samples as little-endian float32. OUTDIR receives:
    mel.f32       n_mels x n_frames log-mel values (float32, row-major); shape in info.txt
    encoder.f32   n_audio_ctx x n_audio_state encoder output of the window at --offset
    logits.f32    steps x n_vocab logits, one row per greedy step (the first after the prompt)
    tokens.txt    the greedy tokens, one per line (argmax of the raw logits, no decoding rules)
    info.txt      "key value" lines: n_mels, n_frames, n_audio_ctx, n_audio_state, n_vocab, steps
"""

import argparse
import math
import os
import struct
import sys

import numpy as np

SAMPLE_RATE = 16000
N_FFT = 400
HOP = 160
WINDOW_SAMPLES = 30 * SAMPLE_RATE
LN_EPS = 1e-5

GGML_F32, GGML_F16, GGML_Q5_0, GGML_Q5_1, GGML_Q8_0 = 0, 1, 6, 7, 8


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("model file truncated at byte %d" % self.pos)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def i32(self, count=1):
        values = struct.unpack("<%di" % count, self.take(4 * count))
        return values if count > 1 else values[0]


def dequantise(raw, ttype, count):
    """Values of a ggml tensor as float64 (block layouts of ggml's q8_0, q5_0 and q5_1)."""
    if ttype == GGML_F32:
        return np.frombuffer(raw, "<f4", count).astype(np.float64)
    if ttype == GGML_F16:
        return np.frombuffer(raw, "<f2", count).astype(np.float64)
    blocks = count // 32
    if ttype == GGML_Q8_0:
        b = np.frombuffer(raw, np.uint8, blocks * 34).reshape(blocks, 34)
        d = b[:, 0:2].copy().view("<f2").astype(np.float64)
        q = b[:, 2:34].view(np.int8).astype(np.float64)
        return (q * d).reshape(-1)
    if ttype in (GGML_Q5_0, GGML_Q5_1):
        size = 22 if ttype == GGML_Q5_0 else 24
        b = np.frombuffer(raw, np.uint8, blocks * size).reshape(blocks, size)
        d = b[:, 0:2].copy().view("<f2").astype(np.float64)
        start = 2
        if ttype == GGML_Q5_1:
            m = b[:, 2:4].copy().view("<f2").astype(np.float64)
            start = 4
        qh = b[:, start:start + 4].copy().view("<u4").astype(np.uint32)
        qs = b[:, start + 4:start + 20].astype(np.uint32)
        bits = (qh >> np.arange(32, dtype=np.uint32)) & 1
        low = np.concatenate([qs & 0x0F, qs >> 4], axis=1)
        q = (low | (bits << 4)).astype(np.float64)
        if ttype == GGML_Q5_0:
            return ((q - 16.0) * d).reshape(-1)
        return (q * d + m).reshape(-1)
    raise ValueError("unknown tensor type %d" % ttype)


def type_bytes(ttype, count):
    if ttype == GGML_F32:
        return 4 * count
    if ttype == GGML_F16:
        return 2 * count
    per_block = {GGML_Q8_0: 34, GGML_Q5_0: 22, GGML_Q5_1: 24}.get(ttype)
    if per_block is None or count % 32:
        raise ValueError("unsupported tensor type %d" % ttype)
    return count // 32 * per_block


def load_model(path):
    with open(path, "rb") as f:
        r = Reader(f.read())
    if struct.unpack("<I", r.take(4))[0] != 0x67676D6C:
        raise ValueError("not a ggml file")
    names = ["n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer", "n_text_ctx",
             "n_text_state", "n_text_head", "n_text_layer", "n_mels", "ftype"]
    hp = dict(zip(names, r.i32(11)))
    n_mel, n_fft = r.i32(2)
    filters = np.frombuffer(r.take(4 * n_mel * n_fft), "<f4").reshape(n_mel, n_fft).astype(np.float64)
    n_tokens = r.i32()
    for _ in range(n_tokens):
        r.take(struct.unpack("<I", r.take(4))[0])
    tensors = {}
    while r.pos < len(r.data):
        n_dims, name_len, ttype = r.i32(3)
        ne = [r.i32() for _ in range(n_dims)]
        name = r.take(name_len).decode()
        count = int(np.prod(ne))
        values = dequantise(r.take(type_bytes(ttype, count)), ttype, count)
        # ggml lists the innermost dimension first; NumPy wants it last.
        tensors[name] = values.reshape(list(reversed(ne)))
    return hp, filters, tensors


# ---- log-mel ------------------------------------------------------------------------------------

def log_mel(samples, filters):
    """Whisper's log_mel_spectrogram with 30 s of zero padding after the audio."""
    audio = np.concatenate([samples.astype(np.float64), np.zeros(WINDOW_SAMPLES)])
    padded = np.pad(audio, (N_FFT // 2, N_FFT // 2), mode="reflect")
    window = 0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(N_FFT) / N_FFT)  # periodic Hann
    n_frames = 1 + (len(padded) - N_FFT) // HOP
    index = np.arange(N_FFT)[None, :] + HOP * np.arange(n_frames)[:, None]
    spectrum = np.fft.rfft(padded[index] * window, axis=1)
    power = np.abs(spectrum[:-1]) ** 2  # the last frame is dropped, as Whisper does
    mel = filters @ power.T
    log_spec = np.log10(np.maximum(mel, 1e-10))
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return (log_spec + 4.0) / 4.0


# ---- the transformer ----------------------------------------------------------------------------

_erf = np.frompyfunc(math.erf, 1, 1)


def gelu(x):
    return 0.5 * x * (1.0 + _erf(x / math.sqrt(2.0)).astype(np.float64))


def layer_norm(x, w, b):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + LN_EPS) * w + b


def linear(x, t, prefix, bias=True):
    y = x @ t[prefix + ".weight"].T
    if bias:
        y = y + t[prefix + ".bias"]
    return y


def attention(x, source, t, prefix, n_head, causal):
    q = linear(x, t, prefix + ".query")
    k = linear(source, t, prefix + ".key", bias=False)
    v = linear(source, t, prefix + ".value")
    n_q, n_state = q.shape
    d_head = n_state // n_head
    q = q.reshape(n_q, n_head, d_head).transpose(1, 0, 2)
    k = k.reshape(-1, n_head, d_head).transpose(1, 0, 2)
    v = v.reshape(-1, n_head, d_head).transpose(1, 0, 2)
    scores = q @ k.transpose(0, 2, 1) / math.sqrt(d_head)
    if causal:
        n_k = k.shape[1]
        mask = np.triu(np.ones((n_q, n_k), dtype=bool), k=n_k - n_q + 1)
        scores = np.where(mask, -np.inf, scores)
    scores = scores - scores.max(axis=-1, keepdims=True)
    weights = np.exp(scores)
    weights /= weights.sum(axis=-1, keepdims=True)
    out = (weights @ v).transpose(1, 0, 2).reshape(n_q, n_state)
    return linear(out, t, prefix + ".out")


def mlp(x, t, prefix):
    return linear(gelu(linear(x, t, prefix + ".mlp.0")), t, prefix + ".mlp.2")


def conv1d(x, w, b, stride):
    """x: channels_in x length; w: out x in x 3; zero padding 1."""
    n_in, length = x.shape
    padded = np.pad(x, ((0, 0), (1, 1)))
    n_out_len = (length + 2 - 3) // stride + 1
    cols = np.stack([padded[:, k:k + stride * (n_out_len - 1) + 1:stride] for k in range(3)], axis=2)
    # cols: in x out_len x 3 -> (out_len, in*3)
    cols = cols.transpose(1, 0, 2).reshape(n_out_len, n_in * 3)
    return (cols @ w.reshape(w.shape[0], -1).T).T + b.reshape(-1, 1)


def encode(mel, offset, hp, t):
    frames = 2 * hp["n_audio_ctx"]
    window = np.zeros((mel.shape[0], frames))
    part = mel[:, offset:offset + frames]
    window[:, :part.shape[1]] = part
    x = gelu(conv1d(window, t["encoder.conv1.weight"], t["encoder.conv1.bias"], 1))
    x = gelu(conv1d(x, t["encoder.conv2.weight"], t["encoder.conv2.bias"], 2))
    x = x.T + t["encoder.positional_embedding"]
    for i in range(hp["n_audio_layer"]):
        p = "encoder.blocks.%d" % i
        h = layer_norm(x, t[p + ".attn_ln.weight"], t[p + ".attn_ln.bias"])
        x = x + attention(h, h, t, p + ".attn", hp["n_audio_head"], causal=False)
        h = layer_norm(x, t[p + ".mlp_ln.weight"], t[p + ".mlp_ln.bias"])
        x = x + mlp(h, t, p)
    return layer_norm(x, t["encoder.ln_post.weight"], t["encoder.ln_post.bias"])


def decode_last_logits(tokens, audio_features, hp, t):
    """Logits after the last of `tokens` (positions 0 .. len-1), computed from scratch."""
    embedding = t["decoder.token_embedding.weight"]
    x = embedding[tokens] + t["decoder.positional_embedding"][:len(tokens)]
    for i in range(hp["n_text_layer"]):
        p = "decoder.blocks.%d" % i
        h = layer_norm(x, t[p + ".attn_ln.weight"], t[p + ".attn_ln.bias"])
        x = x + attention(h, h, t, p + ".attn", hp["n_text_head"], causal=True)
        h = layer_norm(x, t[p + ".cross_attn_ln.weight"], t[p + ".cross_attn_ln.bias"])
        x = x + attention(h, audio_features, t, p + ".cross_attn", hp["n_text_head"], causal=False)
        h = layer_norm(x, t[p + ".mlp_ln.weight"], t[p + ".mlp_ln.bias"])
        x = x + mlp(h, t, p)
    last = layer_norm(x[-1], t["decoder.ln.weight"], t["decoder.ln.bias"])
    return embedding @ last


def greedy(prompt, steps, audio_features, hp, t):
    tokens = list(prompt)
    all_logits = []
    for _ in range(steps):
        logits = decode_last_logits(tokens, audio_features, hp, t)
        all_logits.append(logits)
        tokens.append(int(np.argmax(logits)))
    return tokens[len(prompt):], np.array(all_logits)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("model")
    parser.add_argument("audio")
    parser.add_argument("outdir")
    parser.add_argument("--prompt", default="")
    parser.add_argument("--steps", type=int, default=8)
    parser.add_argument("--offset", type=int, default=0)
    args = parser.parse_args(argv)

    hp, filters, tensors = load_model(args.model)
    samples = np.fromfile(args.audio, dtype="<f4")
    mel = log_mel(samples, filters)
    features = encode(mel, args.offset, hp, tensors)
    prompt = [int(x) for x in args.prompt.split(",") if x]
    tokens, logits = greedy(prompt, args.steps, features, hp, tensors) if prompt else ([], np.zeros((0, hp["n_vocab"])))

    os.makedirs(args.outdir, exist_ok=True)
    mel.astype("<f4").tofile(os.path.join(args.outdir, "mel.f32"))
    features.astype("<f4").tofile(os.path.join(args.outdir, "encoder.f32"))
    logits.astype("<f4").tofile(os.path.join(args.outdir, "logits.f32"))
    with open(os.path.join(args.outdir, "tokens.txt"), "w") as f:
        f.writelines("%d\n" % token for token in tokens)
    with open(os.path.join(args.outdir, "info.txt"), "w") as f:
        for key, value in [("n_mels", mel.shape[0]), ("n_frames", mel.shape[1]),
                           ("n_audio_ctx", features.shape[0]), ("n_audio_state", features.shape[1]),
                           ("n_vocab", hp["n_vocab"]), ("steps", len(tokens))]:
            f.write("%s %d\n" % (key, value))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
