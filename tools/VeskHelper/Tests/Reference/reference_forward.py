#!/usr/bin/python3
"""An independent float64 forward pass of the generated test models, written with PyTorch.

Reads model folders and cases.json as the C++ tests write them, and writes one fixture per case:
the prompt, the logits after the prompt, the greedy tokens and the logits after the last token
fed. The runtime keeps its key-value cache in half floats, so the fixtures round keys and values
to float16 as they enter the cache and compute everything else in float64. Each case is run
without that rounding too: the greedy tokens must be the same, and the largest difference of the
logits is printed. Runs with Debian's python3-torch; CI only reads the fixtures.

usage: reference_forward.py MODELS_FOLDER FIXTURE_FOLDER
"""
import json
import math
import struct
import sys
from pathlib import Path

import torch

F64 = torch.float64


def read_safetensors(path):
    data = path.read_bytes()
    (length,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8 : 8 + length])
    base = 8 + length
    tensors = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        raw = bytearray(data[base + begin : base + end])
        dtype = entry["dtype"]
        if dtype == "F32":
            values = torch.frombuffer(raw, dtype=torch.float32).to(F64)
        elif dtype == "F16":
            values = torch.frombuffer(raw, dtype=torch.float16).to(F64)
        elif dtype == "BF16":
            values = torch.frombuffer(raw, dtype=torch.bfloat16).to(F64)
        elif dtype == "U32":
            values = torch.tensor(list(struct.unpack(f"<{len(raw) // 4}I", raw)), dtype=torch.int64)
        else:
            raise ValueError(dtype)
        tensors[name] = values.reshape(entry["shape"])
    return tensors


def read_weights(folder):
    tensors = {}
    for path in sorted(folder.glob("*.safetensors")):
        tensors.update(read_safetensors(path))
    return tensors


def linear_weight(tensors, path, config):
    weight = tensors[path + ".weight"]
    if path + ".scales" not in tensors:
        return weight
    quantization = config["quantization"]
    bits, group = quantization["bits"], quantization["group_size"]
    per_word = 32 // bits
    shifts = torch.arange(per_word, dtype=torch.int64) * bits
    q = (weight.unsqueeze(-1) >> shifts) & ((1 << bits) - 1)
    q = q.reshape(weight.shape[0], -1).to(F64)
    scales = tensors[path + ".scales"].repeat_interleave(group, dim=1)
    biases = tensors[path + ".biases"].repeat_interleave(group, dim=1)
    return scales * q + biases


def rms_norm(x, weight, eps):
    return x * torch.rsqrt((x * x).mean(-1, keepdim=True) + eps) * weight


def rotate(x, positions, theta):
    dim = x.shape[-1]
    inverse = theta ** (-torch.arange(0, dim, 2, dtype=F64) / dim)
    angles = positions[:, None].to(F64) * inverse[None, :]
    cos, sin = angles.cos()[:, None, :], angles.sin()[:, None, :]
    first, second = x[..., : dim // 2], x[..., dim // 2 :]
    return torch.cat([first * cos - second * sin, second * cos + first * sin], dim=-1)


class Model:
    def __init__(self, folder, half_cache):
        self.config = json.loads((folder / "config.json").read_text())
        self.tensors = read_weights(folder)
        self.half_cache = half_cache

    def weight(self, path):
        return linear_weight(self.tensors, path, self.config)

    def logits(self, tokens):
        c, t = self.config, self.tensors
        eps, heads, kv_heads, head_dim = c["rms_norm_eps"], c["num_attention_heads"], c["num_key_value_heads"], c["head_dim"]
        length = len(tokens)
        x = self.weight("model.embed_tokens")[torch.tensor(tokens)]
        positions = torch.arange(length)
        mask = torch.full((length, length), -math.inf, dtype=F64).triu(1)
        for layer in range(c["num_hidden_layers"]):
            p = f"model.layers.{layer}."
            h = rms_norm(x, t[p + "input_layernorm.weight"], eps)
            projections = []
            for name in ("q_proj", "k_proj", "v_proj"):
                y = h @ self.weight(p + "self_attn." + name).T
                if p + f"self_attn.{name}.bias" in t:
                    y = y + t[p + f"self_attn.{name}.bias"]
                projections.append(y)
            q = projections[0].reshape(length, heads, head_dim)
            k = projections[1].reshape(length, kv_heads, head_dim)
            v = projections[2].reshape(length, kv_heads, head_dim)
            if c["model_type"] == "qwen3":
                q = rms_norm(q, t[p + "self_attn.q_norm.weight"], eps)
                k = rms_norm(k, t[p + "self_attn.k_norm.weight"], eps)
            q = rotate(q, positions, c["rope_theta"])
            k = rotate(k, positions, c["rope_theta"])
            if self.half_cache:
                k = k.to(torch.float16).to(F64)
                v = v.to(torch.float16).to(F64)
            repeat = heads // kv_heads
            k = k.repeat_interleave(repeat, dim=1)
            v = v.repeat_interleave(repeat, dim=1)
            scores = torch.einsum("qhd,khd->hqk", q, k) / math.sqrt(head_dim) + mask
            attended = torch.einsum("hqk,khd->qhd", torch.softmax(scores, dim=-1), v).reshape(length, -1)
            x = x + attended @ self.weight(p + "self_attn.o_proj").T
            h = rms_norm(x, t[p + "post_attention_layernorm.weight"], eps)
            gate = h @ self.weight(p + "mlp.gate_proj").T
            up = h @ self.weight(p + "mlp.up_proj").T
            x = x + (torch.nn.functional.silu(gate) * up) @ self.weight(p + "mlp.down_proj").T
        h = rms_norm(x[-1], t["model.norm.weight"], eps)
        head = self.weight("model.embed_tokens") if c["tie_word_embeddings"] else self.weight("lm_head")
        return head @ h


def main():
    models, fixtures = Path(sys.argv[1]), Path(sys.argv[2])
    fixtures.mkdir(parents=True, exist_ok=True)
    cases = json.loads((models / "cases.json").read_text())
    for name, case in cases.items():
        first, generated, logits, smallest_gap = run(Model(models / name, half_cache=True), case)
        exact_first, exact_generated, exact_logits, _ = run(Model(models / name, half_cache=False), case)
        if generated != exact_generated:
            raise SystemExit(f"{name}: the half-float cache changes the greedy tokens")
        drift = max(relative_difference(first, exact_first), relative_difference(logits, exact_logits))
        fixture = {
            "prompt": case["prompt"],
            "first_logits": [round(float(v), 9) for v in first],
            "tokens": generated,
            "last_logits": [round(float(v), 9) for v in logits],
        }
        (fixtures / f"{name}.json").write_text(json.dumps(fixture) + "\n")
        print(f"{name}: smallest gap between the two best logits {smallest_gap:.4g}; "
              f"the half-float cache moves the logits by {drift:.3g} of the largest")


def run(model, case):
    tokens = list(case["prompt"])
    first = model.logits(tokens)
    logits, generated, smallest_gap = first, [], math.inf
    for step in range(case["generate"]):
        top = torch.topk(logits, 2).values
        smallest_gap = min(smallest_gap, float(top[0] - top[1]))
        generated.append(int(torch.argmax(logits)))
        if step + 1 < case["generate"]:
            tokens.append(generated[-1])
            logits = model.logits(tokens)
    return first, generated, logits, smallest_gap


def relative_difference(ours, reference):
    return float((ours - reference).abs().max() / reference.abs().max())


if __name__ == "__main__":
    main()
