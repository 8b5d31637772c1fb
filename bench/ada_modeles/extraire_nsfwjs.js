// Writes the open-NSFW benchmark model's source out of the npm package nsfwjs (MobileNetV2, Keras layers):
//   <dest>/topologie.json  {modelTopology, weightsManifest}
//   <dest>/poids.bin       the weight shard, decoded from its base64 module
// Usage: node extraire_nsfwjs.js <package folder> <dest>
const fs = require("fs");
const path = require("path");
const [paquet, dest] = process.argv.slice(2);
const dossier = path.join(paquet, "dist/models/mobilenet_v2");
const modele = require(path.resolve(dossier, "model.min.js"));
let shard = require(path.resolve(dossier, "group1-shard1of1.min.js"));
if (typeof shard !== "string") shard = shard.default || Object.values(shard).join("");
fs.mkdirSync(dest, { recursive: true });
fs.writeFileSync(path.join(dest, "topologie.json"),
  JSON.stringify({ modelTopology: modele.modelTopology, weightsManifest: modele.weightsManifest }));
fs.writeFileSync(path.join(dest, "poids.bin"), Buffer.from(shard, "base64"));
