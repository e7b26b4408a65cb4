#!/usr/bin/python3
"""Writes the decoding benchmark's generated Qwen3 model folder as a GGUF file for llama.cpp.

Every 8-bit (or 4-bit) affine-quantized matrix of the folder (w = scale * q + bias per group) is
turned back into floats and quantized again in llama.cpp's Q8_0 blocks (32 signed bytes under one
half-float scale); norm vectors are written as f32. The tied embedding serves as the output head,
as it does in our runtime. The vocabulary is the folder's own tokens, padded with unused ones to
the model's size. The file is written with the gguf-py package of llama.cpp's own source tree
(pass its folder in GGUF_PY) and Debian's python3-numpy.

usage: GGUF_PY=llama.cpp/gguf-py vesk_to_gguf.py MODEL_FOLDER OUT.gguf
"""
import json
import os
import struct
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, os.environ["GGUF_PY"])
import gguf  # noqa: E402


def read_safetensors(path):
    with open(path, "rb") as stream:
        (length,) = struct.unpack("<Q", stream.read(8))
        header = json.loads(stream.read(length))
    data = np.memmap(path, dtype=np.uint8, mode="r", offset=8 + length)
    tensors = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        tensors[name] = (entry["dtype"], entry["shape"], data[begin:end])
    return tensors


def as_floats(entry):
    dtype, shape, raw = entry
    if dtype == "F32":
        values = raw.view(np.float32)
    elif dtype == "F16":
        values = raw.view(np.float16).astype(np.float32)
    elif dtype == "BF16":
        values = (raw.view(np.uint16).astype(np.uint32) << 16).view(np.float32)
    else:
        raise ValueError(dtype)
    return values.reshape(shape)


def dequantized(tensors, path, bits, group):
    dtype, shape, raw = tensors[path + ".weight"]
    if dtype != "U32":
        return as_floats(tensors[path + ".weight"])
    rows = shape[0]
    codes = np.asarray(raw).reshape(rows, -1)
    if bits == 4:
        codes = np.stack([codes & 0x0F, codes >> 4], axis=-1).reshape(rows, -1)
    cols = codes.shape[1]
    scales = as_floats(tensors[path + ".scales"])[:, :, None]
    biases = as_floats(tensors[path + ".biases"])[:, :, None]
    grouped = codes.reshape(rows, cols // group, group).astype(np.float32)
    return (grouped * scales + biases).reshape(rows, cols)


def main():
    folder, out = Path(sys.argv[1]), Path(sys.argv[2])
    config = json.loads((folder / "config.json").read_text())
    if config["model_type"] != "qwen3" or not config.get("tie_word_embeddings"):
        raise SystemExit("only tied qwen3 folders are converted")
    bits = config.get("quantization", {}).get("bits", 0)
    group = config.get("quantization", {}).get("group_size", 64)
    tensors = {}
    for path in sorted(folder.glob("*.safetensors")):
        tensors.update(read_safetensors(path))

    writer = gguf.GGUFWriter(str(out), "qwen3")
    writer.add_name("tovu-vesk generated qwen3")
    writer.add_context_length(config["max_position_embeddings"])
    writer.add_embedding_length(config["hidden_size"])
    writer.add_block_count(config["num_hidden_layers"])
    writer.add_feed_forward_length(config["intermediate_size"])
    writer.add_head_count(config["num_attention_heads"])
    writer.add_head_count_kv(config["num_key_value_heads"])
    writer.add_key_length(config["head_dim"])
    writer.add_value_length(config["head_dim"])
    writer.add_rope_freq_base(config["rope_theta"])
    writer.add_layer_norm_rms_eps(config["rms_norm_eps"])
    writer.add_file_type(gguf.LlamaFileType.MOSTLY_Q8_0)

    tokenizer = json.loads((folder / "tokenizer.json").read_text())
    vocab_size = config["vocab_size"]
    tokens = [f"[PAD{i}]" for i in range(vocab_size)]
    types = [gguf.TokenType.UNUSED] * vocab_size
    for text, token in tokenizer["model"]["vocab"].items():
        tokens[token], types[token] = text, gguf.TokenType.NORMAL
    for added in tokenizer["added_tokens"]:
        tokens[added["id"]] = added["content"]
        types[added["id"]] = gguf.TokenType.CONTROL if added["special"] else gguf.TokenType.USER_DEFINED
    merges = [m if isinstance(m, str) else " ".join(m) for m in tokenizer["model"]["merges"]]
    writer.add_tokenizer_model("gpt2")
    writer.add_tokenizer_pre("qwen2")
    writer.add_token_list(tokens)
    writer.add_token_types(types)
    writer.add_token_merges(merges)
    writer.add_eos_token_id(config["eos_token_id"])
    writer.add_bos_token_id(config["eos_token_id"])
    writer.add_add_bos_token(False)

    def matrix(name, path):
        weights = np.ascontiguousarray(dequantized(tensors, path, bits, group), dtype=np.float32)
        quantized = gguf.quants.quantize(weights, gguf.GGMLQuantizationType.Q8_0)
        writer.add_tensor(name, quantized, raw_dtype=gguf.GGMLQuantizationType.Q8_0)

    def vector(name, path):
        writer.add_tensor(name, np.ascontiguousarray(as_floats(tensors[path]), dtype=np.float32))

    matrix("token_embd.weight", "model.embed_tokens")
    for layer in range(config["num_hidden_layers"]):
        source = f"model.layers.{layer}."
        target = f"blk.{layer}."
        vector(target + "attn_norm.weight", source + "input_layernorm.weight")
        vector(target + "ffn_norm.weight", source + "post_attention_layernorm.weight")
        vector(target + "attn_q_norm.weight", source + "self_attn.q_norm.weight")
        vector(target + "attn_k_norm.weight", source + "self_attn.k_norm.weight")
        for name, path in (("attn_q", "self_attn.q_proj"), ("attn_k", "self_attn.k_proj"),
                           ("attn_v", "self_attn.v_proj"), ("attn_output", "self_attn.o_proj"),
                           ("ffn_gate", "mlp.gate_proj"), ("ffn_up", "mlp.up_proj"),
                           ("ffn_down", "mlp.down_proj")):
            matrix(target + name + ".weight", source + path)
    vector("output_norm.weight", "model.norm.weight")

    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()


if __name__ == "__main__":
    main()
