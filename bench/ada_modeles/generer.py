#!/usr/bin/python3
"""The benchmark's four models: real MobileNetV2 weights (the npm package nsfwjs) at each slot's input size and
type, so every run costs what a MobileNetV2 costs there.

  open_nsfw        the nsfwjs classifier itself (Drawing, Hentai, Neutral, Porn, Sexy) behind the slot's
                   contract: input [1,224,224,3] as B-104, G-117, R-123, output [1,2] = [safe, unsafe] with
                   safe = Drawing + Neutral and unsafe = Hentai + Porn + Sexy (our mapping)
  320n             the MobileNetV2 body on [1,3,320,320]; its output [1,22,2100] is constant: one anchor of
                   FEMALE_BREAST_EXPOSED at 0.55, a doubtful detection, so open NSFW always runs next
  gore_classifier  the body on [1,3,224,224] (0-255); output [1,2] constant, gore score 0.1 (below 0.5)
  ssd_mobilenet    the body on uint8 [1,300,300,3]; constant outputs with a person (class 1, score 0.9)

The constant heads keep the body alive (ReduceMean(features) * 0 + constant), so the body always runs.
Usage: generer.py <folder of extraire_nsfwjs.js> <dest>
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


class Graphe:
    def __init__(self):
        self.nodes, self.inits, self.n = [], [], 0

    def nom(self, base):
        self.n += 1
        return f"{base}_{self.n}"

    def const(self, valeur, base="c"):
        nom = self.nom(base)
        self.inits.append(numpy_helper.from_array(np.asarray(valeur), nom))
        return nom

    def op(self, type_, entrees, base=None, **attrs):
        sortie = self.nom(base or type_)
        self.nodes.append(helper.make_node(type_, entrees, [sortie], **attrs))
        return sortie


def charger_poids(source):
    with open(os.path.join(source, "topologie.json")) as f:
        t = json.load(f)
    brut = np.fromfile(os.path.join(source, "poids.bin"), dtype=np.uint8)
    poids, pos = {}, 0
    for groupe in t["weightsManifest"]:
        for w in groupe["weights"]:
            n = int(np.prod(w["shape"])) if w["shape"] else 1
            q = w.get("quantization")
            if q:
                v = brut[pos:pos + n].astype(np.float32) * np.float32(q["scale"]) + np.float32(q["min"])
                pos += n
            else:
                v = brut[pos:pos + 4 * n].view(np.float32)
                pos += 4 * n
            poids[w["name"]] = v.reshape(w["shape"]).astype(np.float32)
    return t["modelTopology"]["model_config"]["config"]["layers"], poids


def corps(g, couches, poids, entree_nchw, jusqua):
    """The Keras layers from the input to `jusqua` (included), in NCHW. Returns the tensor of each layer."""
    t = {}
    for c in couches:
        k, cfg, nom = c["class_name"], c["config"], c["name"]
        src = [t[n[0]] for n in c["inbound_nodes"][0]] if c["inbound_nodes"] else []
        if k == "InputLayer":
            y = entree_nchw
        elif k == "ZeroPadding2D":
            (h0, h1), (w0, w1) = cfg["padding"]
            y = g.op("Pad", [src[0], g.const(np.array([0, 0, h0, w0, 0, 0, h1, w1], dtype=np.int64))])
        elif k in ("Conv2D", "DepthwiseConv2D"):
            if k == "Conv2D":
                w = poids[nom + "/kernel"].transpose(3, 2, 0, 1)
                groupes = 1
            else:
                d = poids[nom + "/depthwise_kernel"]  # kh, kw, in, mult
                w = d.transpose(2, 3, 0, 1).reshape(d.shape[2] * d.shape[3], 1, d.shape[0], d.shape[1])
                groupes = d.shape[2]
            entrees = [src[0], g.const(np.ascontiguousarray(w))]
            if cfg.get("use_bias"):
                entrees.append(g.const(poids[nom + "/bias"]))
            y = g.op("Conv", entrees, strides=cfg["strides"], group=groupes,
                     auto_pad="SAME_UPPER" if cfg["padding"] == "same" else "VALID")
            if cfg.get("activation") == "relu":
                y = g.op("Relu", [y])
        elif k == "BatchNormalization":
            y = g.op("BatchNormalization", [src[0], g.const(poids[nom + "/gamma"]), g.const(poids[nom + "/beta"]),
                                            g.const(poids[nom + "/moving_mean"]), g.const(poids[nom + "/moving_variance"])],
                     epsilon=cfg["epsilon"])
        elif k == "ReLU":
            y = g.op("Clip", [src[0], g.const(np.array(0, dtype=np.float32)),
                              g.const(np.array(cfg.get("max_value") or 3.4e38, dtype=np.float32))])
        elif k == "Add":
            y = g.op("Add", src)
        elif k == "AveragePooling2D":
            y = g.op("AveragePool", [src[0]], kernel_shape=cfg["pool_size"], strides=cfg["strides"])
        elif k == "Flatten":
            y = g.op("Flatten", [g.op("Transpose", [src[0]], perm=[0, 2, 3, 1])])
        elif k == "Dense":
            y = g.op("Add", [g.op("MatMul", [src[0], g.const(poids[nom + "/kernel"])]), g.const(poids[nom + "/bias"])])
            act = cfg.get("activation")
            if act == "relu":
                y = g.op("Relu", [y])
            elif act == "softmax":
                y = g.op("Softmax", [y], axis=-1)
        elif k == "Dropout":
            y = src[0]
        else:
            raise SystemExit(f"couche non prise en charge : {k}")
        t[nom] = y
        if nom == jusqua:
            return t
    return t


def modele(g, entree, sorties):
    m = helper.make_model(helper.make_graph(g.nodes, "g", [entree], sorties, g.inits),
                          opset_imports=[helper.make_opsetid("", 13)], producer_name="sentrelle-bench")
    m.ir_version = 8
    onnx.checker.check_model(m)
    return m


def tete_constante(g, caracteristiques, constantes):
    """Each output = ReduceMean(features) * 0 + constant."""
    nul = g.op("Mul", [g.op("ReduceMean", [caracteristiques], keepdims=0), g.const(np.array(0, dtype=np.float32))])
    res = []
    for nom, v in constantes:
        n = g.op("Add", [nul, g.const(v.astype(np.float32))])
        g.nodes.append(helper.make_node("Identity", [n], [nom]))
        res.append(helper.make_tensor_value_info(nom, TensorProto.FLOAT, list(v.shape)))
    return res


def main():
    source, dest = sys.argv[1], sys.argv[2]
    os.makedirs(dest, exist_ok=True)
    couches, poids = charger_poids(source)
    F, U8 = TensorProto.FLOAT, TensorProto.UINT8

    # open NSFW: the whole classifier.
    g = Graphe()
    x = g.op("Add", ["input", g.const(np.array([104, 117, 123], dtype=np.float32))])       # B, G, R
    x = g.op("Gather", [x, g.const(np.array([2, 1, 0], dtype=np.int64))], axis=3)         # R, G, B
    x = g.op("Mul", [x, g.const(np.array(1 / 255, dtype=np.float32))])
    x = g.op("Transpose", [x], perm=[0, 3, 1, 2])
    t = corps(g, couches, poids, x, None)
    classes = t[couches[-1]["name"]]
    regroupement = np.array([[1, 0], [0, 1], [1, 0], [0, 1], [0, 1]], dtype=np.float32)
    g.nodes.append(helper.make_node("MatMul", [classes, g.const(regroupement)], ["prob"]))
    onnx.save(modele(g, helper.make_tensor_value_info("input", F, [1, 224, 224, 3]),
                     [helper.make_tensor_value_info("prob", F, [1, 2])]), os.path.join(dest, "open_nsfw.onnx"))

    # NudeNet slot.
    g = Graphe()
    c = corps(g, couches, poids, "images", "out_relu")["out_relu"]
    sortie = np.zeros((1, 22, 2100), dtype=np.float32)
    sortie[0, 0:4, 0] = [160, 160, 80, 80]
    sortie[0, 4 + 3, 0] = 0.55
    onnx.save(modele(g, helper.make_tensor_value_info("images", F, [1, 3, 320, 320]),
                     tete_constante(g, c, [("output0", sortie)])), os.path.join(dest, "320n.onnx"))

    # Gore slot.
    g = Graphe()
    x = g.op("Mul", ["x", g.const(np.array(1 / 255, dtype=np.float32))])
    c = corps(g, couches, poids, x, "out_relu")["out_relu"]
    onnx.save(modele(g, helper.make_tensor_value_info("x", F, [1, 3, 224, 224]),
                     tete_constante(g, c, [("out", np.array([[0.1, 0.9]]))])), os.path.join(dest, "gore_classifier.onnx"))

    # Person detector slot.
    g = Graphe()
    x = g.op("Cast", ["image_tensor"], to=F)
    x = g.op("Mul", [x, g.const(np.array(1 / 255, dtype=np.float32))])
    x = g.op("Transpose", [x], perm=[0, 3, 1, 2])
    c = corps(g, couches, poids, x, "out_relu")["out_relu"]
    k = 10
    classes = np.full((1, k), 3, dtype=np.float32)
    classes[0, 0] = 1
    scores = np.zeros((1, k), dtype=np.float32)
    scores[0, 0] = 0.9
    onnx.save(modele(g, helper.make_tensor_value_info("image_tensor", U8, [1, 300, 300, 3]),
                     tete_constante(g, c, [("detection_boxes", np.zeros((1, k, 4))), ("detection_classes", classes),
                                           ("detection_scores", scores), ("num_detections", np.array([k]))])),
              os.path.join(dest, "ssd_mobilenet.onnx"))


if __name__ == "__main__":
    main()
